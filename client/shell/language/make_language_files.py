#!/usr/bin/env python3
"""Writes the built-in language files from the English texts, and the resource manifest that
builds them in as OWNER_DATA.

    make_language_files.py <strings_en.txt> <out folder>

Each file: [Language] with the display name and LangID ("0x%04x"), then [StringTable] with one
"id=text" line per string, lines ending in CR LF. Until translations exist, the Chinese and
Korean files carry the English texts under their own LangID.
"""
import os
import sys

FILES = [  # resource id, file, display name, language id
    (142, "Multi_eng.ini", "English", 0x0409),
    (143, "Multi_ch.ini", "Chinese (Simplified)", 0x0804),
    (394, "Multi_ch(TW).ini", "Chinese (Traditional)", 0x0404),
    (425, "Multi_kor.ini", "Korean", 0x0412),
]


def main():
    source, out = sys.argv[1], sys.argv[2]
    strings = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            number, text = line.split("\t", 1)
            strings.append((int(number), text.strip()))
    os.makedirs(out, exist_ok=True)
    manifest = ["# Written by make_language_files.py.", "STRINGS " + os.path.abspath(source)]
    for rid, name, display, lang in FILES:
        lines = ["[Language]", "Language=" + display, "LangID=0x%04x" % lang, "", "[StringTable]"]
        lines += ["%d=%s" % (n, t) for n, t in strings]
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("ascii")
        path = os.path.join(out, name)
        # Unchanged files keep their time, so nothing is rebuilt for nothing.
        if not os.path.exists(path) or open(path, "rb").read() != data:
            with open(path, "wb") as f:
                f.write(data)
        manifest.append("OWNER_DATA %d %s" % (rid, name))
    text = "\n".join(manifest) + "\n"
    path = os.path.join(out, "manifest.txt")
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
