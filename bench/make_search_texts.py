#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a list file of random search texts for the find-set rows of the benchmark.

    make_search_texts.py --count N [--seed S] [--corpus-words K] [--corpus-seed S] OUT

The texts are made-up words of 4 to 20 letters built from English-like
syllables (one in eight capitalised), so that they share prefixes and
suffixes as real words do, but none is part of a word the corpus is made of:
a search with them finds next to nothing. With --corpus-words K, K of them
are replaced by rare words of the corpus's own vocabulary (the same seed as
make_corpus.py), which makes a known share of text nodes match. Standard
library only; the same arguments give the same file.
"""
import argparse
import os
import random
import re
import sys

ONSETS = ("b c d f g h j k l m n p r s t v w z br cr dr fr gr pr tr bl cl fl gl pl sl st sp sc ch sh th wh "
          "qu").split() + [""] * 4
VOWELS = "a e i o u a e i o y ai ea ee oo ou ie".split()
CODAS = ("n r s t l m d nd st ng ck rt ld nt x").split() + [""] * 8


def word(rng):
    target = rng.randint(4, 20)
    w = ""
    while len(w) < target:
        w += rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
    w = w[:target]
    if rng.random() < 0.125:
        w = w[:1].upper() + w[1:]
    return w


def corpus_vocabulary(corpus_seed):
    """The corpus's words, made as make_corpus.py makes them, and its find sets."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_corpus  # noqa: E402

    rng = random.Random(corpus_seed)
    vocab = make_corpus.Vocabulary(rng)
    entries, _ = make_corpus.make_findsets(rng, vocab)
    return make_corpus, vocab, entries


def known_parts(make_corpus, vocab, entries):
    """Every piece of every word the corpus is made of, in lower case."""
    words = set(vocab.words) | set(entries) | {make_corpus.RARE, make_corpus.COMMON}
    # Words written by the generator itself (code in CDATA sections, log levels, ...).
    with open(make_corpus.__file__, encoding="utf-8") as f:
        words |= set(re.findall(r"[A-Za-z]+", f.read()))
    parts = set()
    for w in words:
        w = w.lower()
        for i in range(len(w)):
            for j in range(i + 4, min(len(w), i + 20) + 1):
                parts.add(w[i:j])
    return parts


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", type=int, default=13)
    ap.add_argument("--corpus-words", type=int, default=0)
    ap.add_argument("--corpus-seed", type=int, default=20261212)
    ap.add_argument("out")
    args = ap.parse_args()
    make_corpus, vocab, entries = corpus_vocabulary(args.corpus_seed)
    known = known_parts(make_corpus, vocab, entries)
    rng = random.Random(args.seed)
    texts = []
    while len(texts) < args.count:
        w = word(rng)
        if w.lower() not in known:
            texts.append(w)
    if args.corpus_words:
        # The rarest synthetic words: each is in a few thousand text nodes.
        tail = [w for w in vocab.synthetic if len(w) >= 6][-args.corpus_words:]
        for i, w in zip(rng.sample(range(args.count), len(tail)), tail):
            texts[i] = w
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(t + "\n" for t in texts))


if __name__ == "__main__":
    main()
