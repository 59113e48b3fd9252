#!/usr/bin/env python3
"""Writes the built-in language files from the English texts of the client and of the player,
and the resource manifest that builds them in as OWNER_DATA, once under the client's ids and
once under the player's, and the player's numbered texts as STRING resources.

    make_language_files.py <strings_en.txt> <strings_player.txt> <out folder>

Each file: [Language] with the display name and LangID ("0x%04x"), then [StringTable] with one
"id=text" line per string, then the translated menus and dialogs, then the player's sections,
lines ending in CR LF, in the language's code page. The Chinese files take their texts from
strings_zh.txt and strings_zh_tw.txt beside strings_en.txt (a key they lack keeps the English
text); the Korean file carries the English texts under its own LangID.
"""
import os
import sys

FILES = [  # client's resource id, player's resource id, file, display name, language id, code page, texts
    (142, 218, "Multi_eng.ini", "English", 0x0409, "cp1252", None),
    (143, 217, "Multi_ch.ini", "Chinese (Simplified)", 0x0804, "cp936", "strings_zh.txt"),
    (394, 216, "Multi_ch(TW).ini", "Chinese (Traditional)", 0x0404, "cp950", "strings_zh_tw.txt"),
    (425, 221, "Multi_kor.ini", "Korean", 0x0412, "cp949", None),
]


def read_sections(source):
    """[(section, [(key, text)])] of a file of sections, in file order."""
    sections = []
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                sections.append((line[1:-1], []))
            elif "\t" not in line or not sections:
                sys.exit("%s:%d: neither a section nor a key and its text" % (source, number))
            else:
                key, text = line.split("\t", 1)
                sections[-1][1].append((key, text.strip()))
    return sections


def file_lines(strings, sections, translated):
    """The [StringTable] and the player's sections in their English order with the translated
    texts, the translation's own sections (menus, dialogs) between them, its extra keys last."""
    texts = {section: dict(values) for section, values in translated}
    table = texts.get("StringTable", {})
    lines = ["%d=%s" % (n, table.get(str(n), t)) for n, t in strings]
    english = dict(sections)
    for section, values in translated:
        if section != "StringTable" and section not in english:
            lines += ["", "[%s]" % section] + ["%s=%s" % kt for kt in values]
    for section, values in sections:
        own = texts.get(section, {})
        keys = {k for k, _ in values}
        lines += ["", "[%s]" % section] + ["%s=%s" % (k, own.get(k, t)) for k, t in values]
        lines += ["%s=%s" % (k, t) for k, t in own.items() if k not in keys]
    return lines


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
    sections = read_sections(player_source)
    os.makedirs(out, exist_ok=True)
    numbered = dict(sections).get("StringTablePlayer", [])
    write_if_changed(os.path.join(out, "player_strings.txt"),
                     "".join("%s\t%s\n" % kt for kt in numbered).encode("utf-8"))
    manifest = ["# Written by make_language_files.py.", "STRINGS " + os.path.abspath(source),
                "STRINGS player_strings.txt"]
    for rid, player_rid, name, display, lang, code_page, texts in FILES:
        translated = read_sections(os.path.join(os.path.dirname(source), texts)) if texts else []
        lines = ["[Language]", "Language=" + display, "LangID=0x%04x" % lang, "", "[StringTable]"]
        lines += file_lines(strings, sections, translated)
        try:
            data = ("\r\n".join(lines) + "\r\n\r\n").encode(code_page)
        except UnicodeEncodeError as e:
            sys.exit("%s: a text has no character in code page %s: %s" % (name, code_page[2:], e))
        write_if_changed(os.path.join(out, name), data)
        manifest.append("OWNER_DATA %d %s" % (rid, name))
        manifest.append("OWNER_DATA %d %s" % (player_rid, name))
    write_if_changed(os.path.join(out, "manifest.txt"), ("\n".join(manifest) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
