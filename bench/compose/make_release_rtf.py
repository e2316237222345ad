#!/usr/bin/env python3
"""Writes a press-release-like RTF document of about SIZE bytes, as the
editor writes it: font and colour tables, then paragraphs with bold, italic,
underline, colours, sizes, centred lines, bullets and accented characters,
CR LF after every line. The same size always gives the same bytes.

usage: make_release_rtf.py SIZE OUT
"""
import random
import sys

WORDS = ("press release company launch product market customers growth quarter "
         "announce today new service partner industry leading solution results "
         "team global record revenue sales support launch event media contact").split()
ACCENTED = ["caf\\'e9", "na\\'efve", "r\\'e9sum\\'e9", "M\\'fcller", "Z\\'fcrich",
            "se\\'f1or", "fa\\'e7ade", "\\'c9cole", "d\\'e9j\\'e0 vu", "co\\'f6perate"]
HEADER = ("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
          "{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}{\\f2\\fnil\\fcharset2 Symbol;}"
          "{\\f3\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
          "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;"
          "\\red128\\green0\\blue128;}\r\n"
          "{\\*\\generator Norvale 4.3;}\\viewkind4\\uc1\\pard\\f0\\fs20 ")


def sentence(rnd):
    out = []
    for _ in range(rnd.randint(6, 16)):
        r = rnd.random()
        word = rnd.choice(WORDS)
        if r < 0.06:
            out.append("\\b " + word + "\\b0")
        elif r < 0.11:
            out.append("\\i " + word + "\\i0")
        elif r < 0.13:
            out.append("\\ul " + word + "\\ulnone")
        elif r < 0.17:
            out.append("\\cf%d %s\\cf0" % (rnd.randint(1, 4), word))
        elif r < 0.19:
            out.append("\\fs24 " + word + "\\fs20")
        elif r < 0.24:
            out.append(rnd.choice(ACCENTED))
        elif r < 0.25:
            out.append("\\f1 " + word + "\\f0")
        else:
            out.append(word)
    text = " ".join(out)
    return text[0].upper() + text[1:] + ". "


def paragraph(rnd):
    kind = rnd.random()
    if kind < 0.1:
        return "\\pard\\qc\\b\\fs28 " + sentence(rnd).strip() + "\\b0\\fs20\\par\r\n\\pard "
    if kind < 0.25:
        lines = []
        for _ in range(rnd.randint(2, 4)):
            lines.append("{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
                         "\\fi-720\\li720 " + sentence(rnd).strip() + "\\par\r\n")
        return "".join(lines) + "\\pard "
    body = "".join(sentence(rnd) for _ in range(rnd.randint(2, 6)))
    return body.strip() + "\\par\r\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    size = int(sys.argv[1])
    rnd = random.Random(size)
    parts = [HEADER]
    length = len(HEADER)
    while length < size - 8:
        p = paragraph(rnd)
        parts.append(p)
        length += len(p)
    parts.append("\\par\r\n}\r\n")
    with open(sys.argv[2], "wb") as out:
        out.write("".join(parts).encode("cp1252"))


if __name__ == "__main__":
    main()
