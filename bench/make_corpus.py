#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the benchmark corpus: a seeded, reproducible set of XML files and the
result rows that a search for its needles must give.

    make_corpus.py [--small] [--seed N] [--files N] [--megabytes N] [--verify] [FOLDER]
    make_corpus.py --text-node-file PATH [--text-node-mib 300] [--text-node-needle TEXT]

FOLDER (default /tmp/quorna-corpus) receives:
    xml/...                the XML files (about 1% of them are not well-formed)
    files.txt              every XML file, one path a line, in search order
    findsets.txt           the 1,000-entry list file for -f
    expected.json          the needles and the rows a search must give for each
    expected-files.tsv     the same per file

The expected rows follow the search's row rules: one row per node below the
root element whose value contains the text (text nodes = adjacent character
data including entity and character references; CDATA sections, comments and
processing instructions are nodes of their own; whitespace-only text is no
node; every "&#13;" is removed from a value first), one row per matching list
entry, and no rows at all from a file that is not well-formed. They are
computed by parsing with expat through Python's pyexpat, fragment by fragment,
so the count is the parser's view and not the generator's idea of it.

Only the Python standard library is used.
"""

import argparse
import json
import math
import os
import pyexpat
import random
import re
import shutil
import sys
import time

RARE = "Zanthorpe"
COMMON = "water"
DEFAULT_FOLDER = "/tmp/quorna-corpus"
MIB = 1024 * 1024

ROOT_NAMESPACES = (
    ' xmlns="urn:quorna:bench" xmlns:dc="http://purl.org/dc/elements/1.1/"'
    ' xmlns:n="urn:quorna:notes"'
)

# ASCII only (character references), so the same subset serves UTF-8 and Latin-1 files.
DTD_SUBSET = """[
  <!ENTITY co "Pellwick Bench Cooperative">
  <!ENTITY copy "&#169;">
  <!ENTITY nbsp "&#160;">
  <!ENTITY cjk "&#x691C;&#x7D22;&#x30A8;&#x30F3;&#x30B8;&#x30F3;">
  <!ENTITY zt "thor">
  <!ENTITY wa "wat">
  <!ENTITY sig "<n:sig>Regards from &co;</n:sig>">
  <!ENTITY zsig "<n:sig>Zanthorpe regards</n:sig>">
  <!ENTITY nested "&co; &copy; 2026">
]"""

ENTITY_REFS = ["&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&co;", "&copy;", "&nbsp;", "&cjk;", "&nested;",
               "&#233;", "&#xE9;", "&#x4E2D;", "&#x1F600;", "&#36;", "&#x3B1;&#x3B2;"]

# Snippets placed into a remark element; comments say what a search for RARE must do.
RARE_FORMS = [
    "Zanthorpe",                           # text: both cases
    "zanthorpe",                           # ignore case only
    "ZANTHORPE",                           # ignore case only
    "ZanThorpe",                           # ignore case only
    "Zan&zt;pe",                           # split by an entity reference: one text node, both cases
    "Zan&#116;horpe",                      # split by a character reference: both cases
    "Zanth&amp;#13;orpe",                  # "&#13;" removed from the value: both cases
    "<![CDATA[x Zanthorpe <y>]]>",         # CDATA node: both cases
    "<!-- Zanthorpe -->",                  # comment node: both cases
    "<?note Zanthorpe said?>",             # processing-instruction data: both cases
    "&zsig;",                              # element from an entity: both cases
    "Zanth<![CDATA[orpe]]>",               # split by CDATA: never
    "Zanth<!-- -->orpe",                   # split by a comment: never
    "Zanth<b>orpe</b>",                    # split by an element: never
    '<i ref="Zanthorpe"/>',                # attribute value: never
    "<Zanthorpe/>",                        # element name: never
    "<?Zanthorpe data?>",                  # processing-instruction target: never
    "Zanthorp\u00e9",                      # accented last letter: never
    "\uff3a\uff41\uff4e\uff54\uff48\uff4f\uff52\uff50\uff45",  # full-width letters: never
]

COMMON_FORMS = ["&wa;er", "wa&#116;er", "WATER", "Water", "<![CDATA[water]]>", "<!-- water -->",
                "wat<b>er</b>", '<i kind="water"/>']

FUNCTION_WORDS = ("the of and to in a is that for it as with was on be by at this from or an are which not "
                  "have but had they his were her all their there been one has more if will can no so").split()
ENGLISH = ("river stone light paper market garden station letter number system record value report engine "
           "table window mountain harbour bridge forest island silver copper winter summer morning evening "
           "village castle library museum theatre machine signal pressure surface channel account balance "
           "invoice payment customer supplier product service contract measure sample result process "
           "meeting journey cabinet folder archive message council chapter section article document").split()
NON_ASCII = ["caf\u00e9", "M\u00fcller", "Z\u00fcrich", "na\u00efve", "fa\u00e7ade", "se\u00f1or", "\u00d8resund",
             "\u0141\u00f3d\u017a", "\u0160koda", "r\u00e9sum\u00e9", "K\u00f8benhavn", "\u00c6r\u00f8",
             "\u00e9t\u00e9", "\u00c9COLE", "cr\u00e8me", "Gr\u00fcnde",
             "\u0391\u03b8\u03ae\u03bd\u03b1", "\u03bb\u03cc\u03b3\u03bf\u03c2", "\u039c\u03bf\u03c3\u03ba\u03b2\u03ac",
             "\u041c\u043e\u0441\u043a\u0432\u0430", "\u0434\u0430\u043d\u043d\u044b\u0435",
             "\u0424\u0410\u0419\u041b", "\u6771\u4eac", "\u691c\u7d22", "\u30c7\u30fc\u30bf",
             "\u6570\u636e\u5e93", "\u6587\u4ef6", "\uc11c\uc6b8", "\ub370\uc774\ud130", "\u0928\u092e\u0938\u094d\u0924\u0947",
             "\u05e9\u05dc\u05d5\u05dd", "\u0645\u0631\u062d\u0628\u0627", "\U0001d11e", "\U0001f600"]
CJK_SENTENCES = ["\u691c\u7d22\u30a8\u30f3\u30b8\u30f3\u306f\u30d5\u30a1\u30a4\u30eb\u3092\u8aad\u307f\u307e\u3059",
                 "\u6570\u636e\u5e93\u4e2d\u7684\u6587\u4ef6\u5f88\u591a",
                 "\u6771\u4eac\u306e\u5929\u6c17\u306f\u6674\u308c\u3067\u3059",
                 "\u6c34\u304c\u51b7\u305f\u3044",
                 "\u6211\u4eec\u5728\u5904\u7406\u6570\u636e",
                 "\u4ed5\u69d8\u66f8\u3092\u78ba\u8a8d\u3057\u3066\u304f\u3060\u3055\u3044",
                 "\ub370\uc774\ud130\ub97c \uac80\uc0c9\ud569\ub2c8\ub2e4",
                 "\u0414\u0430\u043d\u043d\u044b\u0435 \u0431\u044b\u043b\u0438 \u043f\u0440\u043e\u0432\u0435\u0440\u0435\u043d\u044b",
                 "\u03a4\u03b1 \u03b4\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1 \u03b5\u03af\u03bd\u03b1\u03b9 \u03c3\u03c9\u03c3\u03c4\u03ac"]

SYLLABLES = ("ka lo mir ten vas ro qui bel dun sar phi gor el an tor mes ul ri co nap vel ost ira um fen dral "
             "sy bo lek ur ta ne zo pra lin hu gel mak ser ov").split()


def check_folding():
    """Keeps ignore-case counts independent of full versus simple case folding:
    no character of the corpus may fold into ASCII letters or change length."""
    for word in NON_ASCII + CJK_SENTENCES:
        for ch in word:
            if ord(ch) > 127:
                folded = ch.casefold()
                assert len(folded) == 1 and ord(folded) > 127, (word, ch)


class Vocabulary:
    def __init__(self, rng):
        synthetic = []
        seen = set()
        while len(synthetic) < 3500:
            w = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
            if w not in seen and RARE.lower() not in w and COMMON not in w:
                seen.add(w)
                synthetic.append(w)
        self.synthetic = synthetic
        words = list(FUNCTION_WORDS)
        # "water" sits among the ordinary English words; a few compounds carry it too.
        english = list(ENGLISH)
        english.insert(5, COMMON)
        english += ["waterfall", "saltwater", "freshwater"]
        words += english
        mixed = synthetic[:]
        for i, w in enumerate(NON_ASCII):
            mixed.insert(40 + i * 37, w)
        words += mixed
        self.words = words
        # Zipf-like weights: a few words very common, a long tail.
        weights = [1.0 / (rank + 8) for rank in range(len(words))]
        cum = []
        total = 0.0
        for w in weights:
            total += w
            cum.append(total)
        self.cum = cum


class TextMaker:
    def __init__(self, rng, vocab):
        self.rng = rng
        self.vocab = vocab

    def words(self, k):
        return self.rng.choices(self.vocab.words, cum_weights=self.vocab.cum, k=k)

    def sentence(self, lo=4, hi=18):
        rng = self.rng
        ws = self.words(rng.randint(lo, hi))
        ws[0] = ws[0][:1].upper() + ws[0][1:]
        r = rng.random()
        if r < 0.08:
            ws.insert(rng.randrange(len(ws) + 1), rng.choice(ENTITY_REFS))
        elif r < 0.11:
            ws.insert(rng.randrange(len(ws) + 1), "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99)))
        elif r < 0.13:
            ws.insert(rng.randrange(len(ws) + 1), "PN-%05d" % rng.randrange(100000))
        return " ".join(ws) + rng.choice((".", ".", ".", "!", "?", ";", ","))

    def text(self, sentences):
        return " ".join(self.sentence() for _ in range(sentences))

    def cjk(self, n):
        return "".join(self.rng.choice(CJK_SENTENCES) + "\u3002" for _ in range(n))

    def phrase(self, lo=1, hi=4):
        return " ".join(self.words(self.rng.randint(lo, hi)))


class FragmentMaker:
    """Makes one child element of the root at a time, as XML source text."""

    def __init__(self, rng, vocab, marker_words):
        self.rng = rng
        self.t = TextMaker(rng, vocab)
        self.markers = marker_words
        self.serial = 0

    def remark(self):
        """An element that carries a rare needle form or a find-set marker."""
        rng = self.rng
        r = rng.random()
        if r < 0.5:
            snippet = rng.choice(RARE_FORMS)
        elif r < 0.6:
            snippet = rng.choice(COMMON_FORMS)
        else:
            snippet = rng.choice(self.markers)
        return "<n:remark>%s %s %s</n:remark>" % (self.t.phrase(), snippet, self.t.phrase())

    def paragraph(self, sentences):
        rng = self.rng
        out = []
        for _ in range(sentences):
            s = self.t.sentence()
            r = rng.random()
            if r < 0.15:
                s += " <em>%s</em>" % self.t.phrase()
            elif r < 0.22:
                s += ' <a href="http://example.invalid/%d">%s</a>' % (rng.randrange(10**6), self.t.phrase())
            elif r < 0.27:
                s += "<br/>"
            elif r < 0.30:
                s += "\n      "
            elif r < 0.31:
                s += "&#13;\n"
            out.append(s)
        return " ".join(out)

    def article(self):
        rng, t = self.rng, self.t
        lang = rng.choice(("en", "en", "en", "de", "fr", "ja"))
        parts = ['<article id="a%d" xml:lang="%s" status="%s">' % (self.serial, lang, rng.choice(("draft", "final")))]
        parts.append("  <title>%s</title>" % t.sentence(3, 8))
        parts.append("  <dc:creator>%s %s</dc:creator>" % (rng.choice(NON_ASCII[:16]), t.phrase(1, 1)))
        parts.append("  <dc:date>2026-%02d-%02dT%02d:%02d:00Z</dc:date>"
                     % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59)))
        parts.append('  <meta name="keywords" content="%s"/>' % t.phrase(2, 5))
        if rng.random() < 0.5:
            parts.append("  <summary>%s</summary>" % t.text(rng.randint(1, 3)))
        for _ in range(rng.randint(1, 5)):
            parts.append("  <p>%s</p>" % self.paragraph(rng.randint(1, 8)))
        if rng.random() < 0.3:
            parts.append("  <code><![CDATA[if (a < b && c > d) { print(\"%s\"); }]]></code>" % t.phrase())
        if rng.random() < 0.3:
            parts.append("  <!-- %s -->" % t.sentence())
        if rng.random() < 0.2:
            parts.append("  <?render mode=\"%s\"?>" % t.phrase(1, 2))
        if rng.random() < 0.2:
            parts.append("  <footer>&sig;</footer>")
        parts.append("  <empty></empty><flag/>")
        parts.append("</article>")
        return "\n".join(parts)

    def catalog(self):
        rng, t = self.rng, self.t
        parts = ['<items supplier="%s" xmlns:x="urn:quorna:extra">' % t.phrase(1, 2)]
        for _ in range(rng.randint(5, 30)):
            parts.append('  <item sku="S%06d">' % rng.randrange(10**6))
            parts.append("    <name>%s</name>" % t.phrase(1, 4))
            parts.append("    <part>PN-%05d</part>" % rng.randrange(100000))
            parts.append('    <price currency="EUR">%d.%02d</price>' % (rng.randint(1, 999), rng.randint(0, 99)))
            parts.append("    <qty>%d</qty>" % rng.randint(0, 500))
            if rng.random() < 0.6:
                parts.append("    <x:desc>%s</x:desc>" % t.sentence(3, 12))
            if rng.random() < 0.3:
                parts.append("    <instock/>")
            parts.append("  </item>")
        parts.append("</items>")
        return "\n".join(parts)

    def log(self):
        rng, t = self.rng, self.t
        parts = ["<log>"]
        for _ in range(rng.randint(5, 40)):
            level = rng.choice(("info", "info", "info", "debug", "warn", "error"))
            parts.append('  <entry level="%s" t="%d">%s</entry>' % (level, rng.randrange(10**9), t.sentence(3, 10)))
            if rng.random() < 0.05:
                parts.append("  <?log-rotate daily %s?>" % t.phrase(1, 2))
            if rng.random() < 0.05:
                parts.append("  <!-- %s -->" % t.phrase(2, 6))
        parts.append("</log>")
        return "\n".join(parts)

    def multilingual(self):
        rng, t = self.rng, self.t
        parts = ['<texte xml:lang="%s">' % rng.choice(("ja", "zh", "ru", "el", "ko"))]
        for _ in range(rng.randint(1, 6)):
            name = rng.choice(("\u6bb5\u843d", "n:note", "\u0430\u0431\u0437\u0430\u0446", "donn\u00e9es", "p"))
            parts.append("  <%s>%s</%s>" % (name, t.cjk(rng.randint(1, 12)), name))
        parts.append("  <n:note>%s &cjk; %s</n:note>" % (t.cjk(2), t.sentence()))
        parts.append("</texte>")
        return "\n".join(parts)

    def deep(self):
        rng, t = self.rng, self.t
        # Kept below 256 levels, where libxml2 stops without its "huge" option.
        depth = rng.randint(20, 200) if rng.random() < 0.9 else rng.randint(200, 240)
        opened = []
        out = ["<n:tree>"]
        for d in range(depth):
            name = "n:level" if d % 3 else "level"
            out.append('<%s d="%d">' % (name, d))
            opened.append(name)
            if rng.random() < 0.3:
                out.append(t.phrase(1, 3))
        for name in reversed(opened):
            out.append("</%s>" % name)
            if rng.random() < 0.1:
                out.append(t.phrase(1, 2))
        out.append("</n:tree>")
        return "".join(out)

    def cdata(self):
        rng, t = self.rng, self.t
        parts = ['<snippet lang="%s">' % rng.choice(("c", "xml", "sh"))]
        for _ in range(rng.randint(1, 4)):
            parts.append("  <![CDATA[<tag attr='%s'>%s & more</tag>\n  ]]>" % (t.phrase(1, 1), t.sentence()))
            if rng.random() < 0.5:
                parts.append("  %s" % t.sentence())
        parts.append("  <!--\n    %s\n  -->" % t.text(2))
        parts.append("</snippet>")
        return "\n".join(parts)

    def entities(self):
        rng, t = self.rng, self.t
        parts = ["<legal>"]
        for _ in range(rng.randint(2, 8)):
            pieces = []
            for _ in range(rng.randint(3, 10)):
                pieces.append(t.phrase(1, 3))
                pieces.append(rng.choice(ENTITY_REFS + ["&amp;#13;", "&#13;", "&wa;er"]))
            parts.append("  <clause>%s</clause>" % " ".join(pieces))
        if rng.random() < 0.5:
            parts.append("  &sig;")
        parts.append("</legal>")
        return "\n".join(parts)

    def long_text(self, sentences):
        return "<body>%s</body>" % self.t.text(sentences)

    def make(self):
        self.serial += 1
        rng = self.rng
        r = rng.random()
        if r < 0.30:
            frag = self.article()
        elif r < 0.55:
            frag = self.catalog()
        elif r < 0.70:
            frag = self.log()
        elif r < 0.80:
            frag = self.multilingual()
        elif r < 0.83:
            frag = self.deep()
        elif r < 0.90:
            frag = self.cdata()
        elif r < 0.95:
            frag = self.entities()
        else:
            frag = self.long_text(rng.randint(40, 600))
        extra = rng.random()
        if extra < 0.010:
            # A rare or marked remark, placed before the fragment's closing tag.
            cut = frag.rfind("</")
            frag = frag[:cut] + self.remark() + frag[cut:]
        return frag


class Counter:
    """Counts the rows each search would give, from parsed node values."""

    def __init__(self, entries):
        self.rare_f = RARE.casefold()
        self.common_f = COMMON.casefold()
        self.multiplicity = {}
        self.non_token_entries = []
        token = re.compile(r"^[A-Za-z0-9-]+$")
        for e in entries:
            if token.match(e):
                self.multiplicity[e] = self.multiplicity.get(e, 0) + 1
            else:
                self.non_token_entries.append(e)
        self.lengths = sorted({len(e) for e in self.multiplicity})
        self.run_re = re.compile(r"[A-Za-z0-9-]+")
        self.run_cache = {}

    def entries_in_run(self, run):
        found = self.run_cache.get(run)
        if found is None:
            hits = set()
            n = len(run)
            for length in self.lengths:
                if length > n:
                    break
                for i in range(n - length + 1):
                    s = run[i:i + length]
                    if s in self.multiplicity:
                        hits.add(s)
            found = frozenset(hits)
            if len(self.run_cache) < 2_000_000:
                self.run_cache[run] = found
        return found

    def count(self, values, totals):
        """Adds the rows of these node values to totals
        [rare, rare ignore case, common, common ignore case, list entries]."""
        for v in values:
            v = v.replace("&#13;", "")
            folded = v.casefold()
            if RARE in v:
                totals[0] += 1
            if self.rare_f in folded:
                totals[1] += 1
            if COMMON in v:
                totals[2] += 1
            if self.common_f in folded:
                totals[3] += 1
            hits = set()
            for run in self.run_re.findall(v):
                hits |= self.entries_in_run(run)
            totals[4] += sum(self.multiplicity[e] for e in hits)
            for e in self.non_token_entries:
                if e in v:
                    totals[4] += 1


def parse_values(data):
    """The values of the row candidates of one document (text, CDATA, comment,
    PI data below the root element), or raises pyexpat.ExpatError."""
    values = []
    text = []
    cdata = []
    state = {"depth": 0, "in_cdata": False}

    def flush():
        if text:
            v = "".join(text)
            text.clear()
            if state["depth"] >= 1 and v.strip(" \t\r\n"):
                values.append(v)

    def start(name, attrs):
        flush()
        state["depth"] += 1

    def end(name):
        flush()
        state["depth"] -= 1

    def chars(d):
        (cdata if state["in_cdata"] else text).append(d)

    def start_cdata():
        flush()
        state["in_cdata"] = True

    def end_cdata():
        state["in_cdata"] = False
        v = "".join(cdata)
        cdata.clear()
        if state["depth"] >= 1:
            values.append(v)

    def comment(d):
        flush()
        if state["depth"] >= 1:
            values.append(d)

    def pi(target, d):
        flush()
        if state["depth"] >= 1:
            values.append(d)

    p = new_parser()
    p.buffer_text = True
    p.buffer_size = 1 << 20
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.StartCdataSectionHandler = start_cdata
    p.EndCdataSectionHandler = end_cdata
    p.CommentHandler = comment
    p.ProcessingInstructionHandler = pi
    p.Parse(data, True)
    return values


def new_parser():
    # The program's set-up: namespaces on (an unbound prefix fails), internal
    # DTD entities expanded, nothing external.
    p = pyexpat.ParserCreate(namespace_separator=" ")
    p.SetParamEntityParsing(pyexpat.XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE)
    return p


def well_formed(data):
    try:
        new_parser().Parse(data, True)
        return True
    except pyexpat.ExpatError:
        return False


def document(body, root="corpus", encoding="UTF-8", prolog_extra="", epilog=""):
    return ('<?xml version="1.0" encoding="%s"?>\n%s<!DOCTYPE %s %s>\n<%s%s>\n%s\n</%s>\n%s'
            % (encoding, prolog_extra, root, DTD_SUBSET, root, ROOT_NAMESPACES, body, root, epilog))


class Fragment:
    __slots__ = ("data", "crlf", "latin1", "counts")

    def __init__(self, text, counter):
        self.data = text.encode("utf-8")
        self.crlf = None
        try:
            self.latin1 = text.encode("latin-1")
        except UnicodeEncodeError:
            self.latin1 = None
        self.counts = [0] * 5
        counter.count(parse_values(document(text).encode("utf-8")), self.counts)

    def bytes_for(self, crlf, latin1):
        if latin1:
            data = self.latin1
        else:
            data = self.data
        if crlf:
            if latin1:
                return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            if self.crlf is None:
                self.crlf = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            return self.crlf
        return data


def make_findsets(rng, vocab):
    """1,000 entries: part numbers, marker words that the corpus carries now and
    then, words it never carries, the rare needle twice, a few non-ASCII ones."""
    entries = []
    parts = rng.sample(range(100000), 520)
    entries += ["PN-%05d" % n for n in parts]
    markers = []
    seen = set(vocab.words)
    while len(markers) < 60:
        w = rng.choice("QXJV") + "".join(rng.choice("aeiouklmnrstvz") for _ in range(rng.randint(5, 8)))
        if w not in seen:
            seen.add(w)
            markers.append(w)
    entries += markers
    never = []
    while len(never) < 405:
        w = "".join(rng.choice("bcdfghjklmnpqrstvwxyz") for _ in range(rng.randint(6, 10)))
        if w not in seen:
            seen.add(w)
            never.append(w)
    entries += never
    entries += [RARE, RARE]
    # These come only with remarks, so that the list's rows stay few and the
    # time measures the matching, not the writing of rows.
    non_ascii = ["\u91cf\u5b50\u8a08\u7b97", "\u00d8resund\u00e6", "\u00c6r\u00f8sk\u00f8bing", "\u03bb\u03cc\u03b3\u03bf\u03c2\u03b9",
                 "\u0414\u0435\u043b\u044c\u0444\u0438\u043d", "na\u00efve z", "caf\u00e9 au", "x & y", "q < r",
                 "Zan thorpe", "\U0001f600 smile", "\u0434\u0430\u043d\u043d\u044b\u0435 \u0431"]
    entries += non_ascii
    entries = entries[:1000]
    while len(entries) < 1000:
        entries.append("never%04d" % len(entries))
    rng.shuffle(entries)
    # Markers go into the corpus only through remarks; some also as plain text.
    marker_snippets = markers[:40] + ["x &amp; y", "q &lt; r", "caf\u00e9 au lait", "\U0001f600 smile",
                                      "\u91cf\u5b50\u8a08\u7b97", "\u00c6r\u00f8sk\u00f8bing", "\u0414\u0435\u043b\u044c\u0444\u0438\u043d"]
    return entries, marker_snippets


def size_plan(rng, files, total_bytes):
    """Sizes of the files: a few of 20-30 MB, some of about 1 MB, many small ones."""
    sizes = []
    scale = min(1.0, 4 * total_bytes / (400 * 1e6))
    n_large = max(1, round(files * 0.0025))
    for _ in range(n_large):
        sizes.append(int(rng.uniform(20e6, 30e6) * scale))
    n_medium = max(1, min(round(files * 0.09), int(total_bytes * 0.45 / 1e6)))
    for _ in range(n_medium):
        sizes.append(int(rng.uniform(0.9e6, 1.15e6)))
    n_small = max(0, files - len(sizes))
    left = max(total_bytes - sum(sizes), n_small * 2000)
    small = [math.exp(rng.uniform(math.log(400), math.log(300e3))) for _ in range(n_small)]
    factor = left / max(1.0, sum(small))
    sizes += [max(300, int(s * factor)) for s in small]
    rng.shuffle(sizes)
    return sizes


TINY_BODIES = [
    # (root, body, prolog extra, epilog)
    ("corpus", "", "", ""),
    ("a", "Hello Zanthorpe World", "", ""),
    ("a", "Plain water from the river", "<!-- prolog Zanthorpe water -->\n", "<!-- epilog Zanthorpe -->\n"),
    ("corpus", "<r>one<b>two</b>three</r>", "<?pi Zanthorpe water?>\n", "<?after Zanthorpe?>\n"),
    ("n:archive", "<n:x>x&amp;#13;y Zanth&amp;#13;orpe</n:x>", "", ""),
    ("corpus", "  \n  <e/>\n  <e></e>\n  ", "", ""),
    ("corpus", "<![CDATA[]]><!----><?empty?>", "", ""),
    ("feed", "<entry>Water, WATER, water.</entry><entry>&wa;er</entry>", "", ""),
]


def build(args):
    t0 = time.time()
    check_folding()
    rng = random.Random(args.seed)
    vocab = Vocabulary(rng)
    entries, marker_snippets = make_findsets(rng, vocab)
    counter = Counter(entries)
    maker = FragmentMaker(rng, vocab, marker_snippets)

    pool_size = 1500 if args.small else 5000
    pool = [Fragment(maker.make(), counter) for _ in range(pool_size)]
    # Large text nodes, only for the large files.
    huge = [Fragment(maker.long_text(rng.randint(3000, 20000)), counter) for _ in range(6)]
    latin1_pool = [f for f in pool if f.latin1 is not None]
    print("pool: %d fragments, %.1f MB, %.1f s" % (len(pool), sum(len(f.data) for f in pool) / 1e6,
                                                  time.time() - t0), file=sys.stderr)

    out = os.path.abspath(args.folder)
    xml_dir = os.path.join(out, "xml")
    if os.path.isdir(out) and os.listdir(out) and not os.path.exists(os.path.join(out, "expected.json")):
        sys.exit("%s is not empty and holds no corpus; refusing to write into it" % out)
    if os.path.isdir(xml_dir):
        shutil.rmtree(xml_dir)
    os.makedirs(xml_dir, exist_ok=True)

    sizes = size_plan(rng, args.files, int(args.megabytes * 1e6))
    n_malformed = max(1, round(len(sizes) * 0.01))
    candidates = [i for i, s in enumerate(sizes) if 3000 <= s <= 2e6]
    malformed = set(rng.sample(candidates, min(n_malformed, len(candidates))))

    folders = ["small-%02d" % i for i in range(8)] + ["donn\u00e9es", "with space"]
    paths = []
    rows = []
    totals = [0] * 5
    total_bytes = 0
    for index, size in enumerate(sizes):
        folder = folders[index % len(folders)] if size < 500e3 else ("medium" if size < 5e6 else "large")
        name = "f%05d.xml" % index if index % 97 else "file %05d \u691c\u7d22.xml" % index
        path = os.path.join(xml_dir, folder, name)
        data, counts = make_file(rng, index, size, pool, latin1_pool, huge, counter)
        broken = index in malformed
        if broken:
            data = corrupt(rng, data)
            counts = [0] * 5
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
        rows.append((path, len(data), int(broken), counts))
        total_bytes += len(data)
        for k in range(5):
            totals[k] += counts[k]

    with open(os.path.join(out, "files.txt"), "w", encoding="utf-8") as f:
        f.write("".join(p + "\n" for p in paths))
    with open(os.path.join(out, "findsets.txt"), "w", encoding="utf-8", newline="") as f:
        f.write("".join(e + "\r\n" if i % 2 else e + "\n" for i, e in enumerate(entries)))
    with open(os.path.join(out, "expected-files.tsv"), "w", encoding="utf-8") as f:
        f.write("path\tbytes\tmalformed\trare_case\trare_icase\tcommon_case\tcommon_icase\tfindsets_case\n")
        for path, size, broken, c in rows:
            f.write("%s\t%d\t%d\t%s\n" % (path, size, broken, "\t".join(str(x) for x in c)))
    expected = {
        "seed": args.seed,
        "files": len(paths),
        "bytes": total_bytes,
        "malformed": len(malformed),
        "needles": {"rare": RARE, "common": COMMON},
        "findsets_file": "findsets.txt",
        "findsets_entries": len(entries),
        "file_list": "files.txt",
        "rows": {"rare_case": totals[0], "rare_icase": totals[1], "common_case": totals[2],
                 "common_icase": totals[3], "findsets_case": totals[4]},
    }
    with open(os.path.join(out, "expected.json"), "w", encoding="utf-8") as f:
        json.dump(expected, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print("wrote %d files, %.1f MB (%d not well-formed) to %s in %.1f s"
          % (len(paths), total_bytes / 1e6, len(malformed), out, time.time() - t0), file=sys.stderr)
    print(json.dumps(expected["rows"]), file=sys.stderr)
    if args.verify:
        verify(out, rows, counter)


def make_file(rng, index, size, pool, latin1_pool, huge, counter):
    """One file's bytes and its rows; the rows are the sum over its fragments
    plus those of its frame (prolog, header, epilog), parsed on its own."""
    crlf = rng.random() < 0.2
    latin1 = size < 2e6 and rng.random() < 0.02
    encoding = "ISO-8859-1" if latin1 else "UTF-8"
    if size < 1500 or rng.random() < 0.01:
        root, body, prolog, epilog = TINY_BODIES[index % len(TINY_BODIES)]
        text = document(body, root=root, prolog_extra=prolog, epilog=epilog)
        data = text.encode("utf-8")
        counts = [0] * 5
        counter.count(parse_values(data), counts)
        return data, counts

    root = rng.choice(("corpus", "corpus", "catalog", "feed", "n:archive"))
    prolog = ""
    if rng.random() < 0.3:
        prolog += "<!-- prolog: Zanthorpe and water stay outside the root -->\n"
    if rng.random() < 0.2:
        prolog += '<?xml-stylesheet type="text/css" href="bench.css"?>\n'
    epilog = "<!-- end Zanthorpe water -->\n" if rng.random() < 0.2 else ""
    header = '<n:fileinfo id="f%05d" bytes="%d"/>\n  <dc:title>Bench file %d</dc:title>' % (index, size, index)
    frame = document(header + "\n  @@BODY@@", root=root, encoding=encoding, prolog_extra=prolog, epilog=epilog)
    counts = [0] * 5
    counter.count(parse_values(frame.replace("@@BODY@@", "").encode("utf-8")), counts)
    head, tail = frame.split("@@BODY@@")
    codec = "latin-1" if latin1 else "utf-8"
    head_b, tail_b = head.encode(codec), tail.encode(codec)
    if crlf:
        head_b = head_b.replace(b"\n", b"\r\n")
        tail_b = tail_b.replace(b"\n", b"\r\n")
    sep = b"\r\n  " if crlf else b"\n  "
    parts = [head_b]
    used = len(head_b) + len(tail_b)
    source = latin1_pool if latin1 else pool

    def add(frag):
        nonlocal used
        data = frag.bytes_for(crlf, latin1)
        parts.append(data)
        parts.append(sep)
        used += len(data) + len(sep)
        for k in range(5):
            counts[k] += frag.counts[k]

    if size >= 5e6:
        for _ in range(2):
            add(rng.choice(huge))
    while used < size:
        add(source[rng.randrange(len(source))])
    parts.append(tail_b)
    return b"".join(parts), counts


def corrupt(rng, data):
    """Makes a file not well-formed in one of the usual ways, after some rows."""
    root_end = data.rfind(b"</")
    for _ in range(20):
        kind = rng.randrange(9)
        # A fragment boundary somewhere in the middle.
        at = data.find(b"\n  <", int(len(data) * rng.uniform(0.4, 0.9)))
        if at < 0 or at >= root_end:
            at = data.find(b"\n  <", len(data) // 3)
        if kind == 0:
            bad = data[:int(root_end * rng.uniform(0.6, 0.95))]
        elif kind == 1:
            bad = data[:at] + b"\n  <a><b>x</a></b>" + data[at:]
        elif kind == 2:
            bad = data[:at] + b"\n  <bad>caf\xe9 \xff\xfe</bad>" + data[at:]
        elif kind == 3:
            bad = data[:at] + b"\n  <bad>x\x01y</bad>" + data[at:]
        elif kind == 4:
            bad = data[:at] + b"\n  <zz:item>unbound prefix</zz:item>" + data[at:]
        elif kind == 5:
            bad = data[:at] + b"\n  <p>&undefinedEntity;</p>" + data[at:]
        elif kind == 6:
            bad = data[:at] + b"\n  <p>salt & pepper</p>" + data[at:]
        elif kind == 7:
            bad = data[:at] + b'\n  <p a="1" a="2"/>' + data[at:]
        else:
            bad = data + b"<corpus/>\n"
        if b"ISO-8859-1" in data[:60] and kind == 2:
            continue  # every byte is a character in Latin-1
        if not well_formed(bad):
            return bad
    raise RuntimeError("could not make a file malformed")


def verify(out, rows, counter):
    """Parses every file on its own and compares with the counts summed from fragments."""
    t0 = time.time()
    bad = 0
    for path, size, broken, counts in rows:
        with open(path, "rb") as f:
            data = f.read()
        got = [0] * 5
        try:
            counter.count(parse_values(data), got)
            ok_parse = True
        except pyexpat.ExpatError:
            ok_parse = False
        if broken:
            if ok_parse:
                print("verify: %s should not be well-formed" % path, file=sys.stderr)
                bad += 1
        elif not ok_parse or got != counts:
            print("verify: %s: expected %s, parsed %s (parse ok: %s)" % (path, counts, got, ok_parse),
                  file=sys.stderr)
            bad += 1
    print("verify: %d files checked in %.1f s, %d differ" % (len(rows), time.time() - t0, bad), file=sys.stderr)
    if bad:
        sys.exit(1)


def write_text_node_file(path, mib, needle=""):
    """One document whose only text node is `mib` MiB long; it holds `needle` at its end only."""
    line = ("Long text without the rare word, caf\u00e9 \u691c\u7d22 \u0434\u0430\u043d\u043d\u044b\u0435 "
            "and numbers 0123456789; ").encode("utf-8")
    block = line * (MIB // len(line))
    with open(path, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<r><t>')
        written = 0
        while written < mib * MIB:
            f.write(block)
            written += len(block)
        f.write(needle.encode("utf-8") + b"</t></r>\n")


def main():
    ap = argparse.ArgumentParser(description="Write the benchmark corpus and its expected rows.")
    ap.add_argument("folder", nargs="?", default=DEFAULT_FOLDER)
    ap.add_argument("--seed", type=int, default=20261212)
    ap.add_argument("--files", type=int, default=None, help="number of files (default 2000, 200 with --small)")
    ap.add_argument("--megabytes", type=float, default=None, help="total size (default 400, 20 with --small)")
    ap.add_argument("--small", action="store_true", help="a quick corpus of about 20 MB")
    ap.add_argument("--verify", action="store_true", help="parse every file again and compare its rows")
    ap.add_argument("--text-node-file", help="write only one file with one long text node, then stop")
    ap.add_argument("--text-node-mib", type=int, default=300)
    ap.add_argument("--text-node-needle", default="", help="put this text at the end of the long text node")
    args = ap.parse_args()
    if args.text_node_file:
        write_text_node_file(args.text_node_file, args.text_node_mib, args.text_node_needle)
        return
    if args.files is None:
        args.files = 200 if args.small else 2000
    if args.megabytes is None:
        args.megabytes = 20 if args.small else 400
    build(args)


if __name__ == "__main__":
    main()
