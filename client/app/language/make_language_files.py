#!/usr/bin/env python3
"""Writes the built-in language files from the English texts of the client and of the player,
and the resource manifest that builds them in as OWNER_DATA, once under the client's ids and
once under the player's, and the player's numbered texts as STRING resources.

    make_language_files.py <strings_en.txt> <strings_player.txt> <out folder>

Each file: [Language] with the display name and LangID ("0x%04x"), then [StringTable] with one
"id=text" line per string, then the player's sections, lines ending in CR LF. Until translations
exist, the Chinese and Korean files carry the English texts under their own LangID.
"""
import os
import sys

FILES = [  # client's resource id, player's resource id, file, display name, language id
    (142, 218, "Multi_eng.ini", "English", 0x0409),
    (143, 217, "Multi_ch.ini", "Chinese (Simplified)", 0x0804),
    (394, 216, "Multi_ch(TW).ini", "Chinese (Traditional)", 0x0404),
    (425, 221, "Multi_kor.ini", "Korean", 0x0412),
]


def player_sections(source):
    """[(section, [(key, text)])] of the player's texts, in file order."""
    sections = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                sections.append((line[1:-1], []))
            else:
                key, text = line.split("\t", 1)
                sections[-1][1].append((key, text.strip()))
    return sections


def write_if_changed(path, data):
    # Unchanged files keep their time, so nothing is rebuilt for nothing.
    if not os.path.exists(path) or open(path, "rb").read() != data:
        with open(path, "wb") as f:
            f.write(data)


def main():
    source, player_source, out = sys.argv[1], sys.argv[2], sys.argv[3]
    strings = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            number, text = line.split("\t", 1)
            strings.append((int(number), text.strip()))
    sections = player_sections(player_source)
    os.makedirs(out, exist_ok=True)
    numbered = dict(sections).get("StringTablePlayer", [])
    write_if_changed(os.path.join(out, "player_strings.txt"),
                     "".join("%s\t%s\n" % kt for kt in numbered).encode("utf-8"))
    manifest = ["# Written by make_language_files.py.", "STRINGS " + os.path.abspath(source),
                "STRINGS player_strings.txt"]
    for rid, player_rid, name, display, lang in FILES:
        lines = ["[Language]", "Language=" + display, "LangID=0x%04x" % lang, "", "[StringTable]"]
        lines += ["%d=%s" % (n, t) for n, t in strings]
        for section, values in sections:
            lines += ["", "[%s]" % section] + ["%s=%s" % kt for kt in values]
        write_if_changed(os.path.join(out, name), ("\r\n".join(lines) + "\r\n\r\n").encode("ascii"))
        manifest.append("OWNER_DATA %d %s" % (rid, name))
        manifest.append("OWNER_DATA %d %s" % (player_rid, name))
    write_if_changed(os.path.join(out, "manifest.txt"), ("\n".join(manifest) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
