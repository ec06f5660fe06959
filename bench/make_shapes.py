#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Corpora of other shapes than make_corpus.py's, for the cache's benchmarks.

    make_shapes.py FOLDER

FOLDER receives three corpora, each a folder with xml/ and files.txt:
    tiny/     200 files of 5,000 text nodes of a few bytes each (about 11 MB)
    values/   12 files of three text values of 3 MiB each (about 110 MB)
    markup/   400 files of elements with many attributes and little text (about 52 MB)
The rare text "Zanthorpe" is in a few nodes of each. Python 3 standard library only.
"""

import os
import random
import sys


def write_corpus(folder, name, files):
    base = os.path.join(folder, name)
    os.makedirs(os.path.join(base, "xml"), exist_ok=True)
    paths = []
    for i, content in enumerate(files):
        path = os.path.join(base, "xml", f"f{i:05d}.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        paths.append(path)
    with open(os.path.join(base, "files.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(paths) + "\n")


def tiny(rng):
    words = ["ab", "cd", "x", "42", "ok", "no", "id", "zz", "q7", "me"]
    for i in range(200):
        parts = ["<r>\n"]
        for n in range(5000):
            text = rng.choice(words)
            if i % 20 == 3 and n == 2500:
                text = "Zanthorpe"
            parts.append(f"<v>{text}</v>\n")
        parts.append("</r>\n")
        yield "".join(parts)


def values(rng):
    line = "plain words of a long description, with numbers 0123456789 and more words; "
    for i in range(12):
        parts = ["<doc>\n"]
        for n in range(3):
            body = (line * ((3 << 20) // len(line)))
            if i % 4 == 1 and n == 1:
                body = body[: len(body) // 2] + " Zanthorpe " + body[len(body) // 2:]
            parts.append(f"<value n='{n}'>{body}</value>\n")
        parts.append("</doc>\n")
        yield "".join(parts)


def markup(rng):
    for i in range(400):
        parts = ["<catalogue>\n"]
        for n in range(600):
            attrs = " ".join(f'a{k}="{rng.randrange(100000)}"' for k in range(12))
            text = "Zanthorpe" if (i % 40 == 5 and n == 300) else f"p{n}"
            parts.append(f'<row {attrs}><cell kind="x" unit="mm" ref="r{n}"/><cell kind="y"/>'
                         f'<name lang="en">{text}</name></row>\n')
        parts.append("</catalogue>\n")
        yield "".join(parts)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    rng = random.Random(19)
    write_corpus(folder, "tiny", tiny(rng))
    write_corpus(folder, "values", values(rng))
    write_corpus(folder, "markup", markup(rng))


if __name__ == "__main__":
    main()
