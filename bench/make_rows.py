# SPDX-License-Identifier: GPL-3.0-or-later
"""Files for the rows benchmark: FILES documents of ROWS_PER_FILE matching text nodes each.

make_rows.py FOLDER FILES ROWS_PER_FILE  writes FOLDER/doc-NNNNN.xml and FOLDER/files.txt.
Every value is "value number NNNNNNN with Quorx words" (37 bytes), under seven element names.
"""
import os
import sys

folder, files, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
paths = []
n = 0
for f in range(files):
    p = os.path.join(folder, "doc-%05d.xml" % f)
    paths.append(p)
    with open(p, "w") as out:
        out.write("<list>\n")
        for i in range(per):
            out.write("<item%d>value number %07d with Quorx words</item%d>\n" % (i % 7, n, i % 7))
            n += 1
        out.write("</list>\n")
with open(os.path.join(folder, "files.txt"), "w") as out:
    out.write("\n".join(paths) + "\n")
