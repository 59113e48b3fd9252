#!/usr/bin/env python3
"""Turns a resource manifest into a C++ source holding a vx::ResourceTable.

Manifest lines (paths relative to the manifest, '#' starts a comment):
    BITMAP <id> <file.bmp>      the DIB without its 14-byte file header
    ICON <id> <file.ico>        a GROUP_ICON directory and one ICON resource per image
    CURSOR <id> <file.cur>      a GROUP_CURSOR directory and one CURSOR resource per image (its
                                hot spot, two u16, in front of the image's DIB)
    STRINGS <file.txt>          one STRING resource per line "<id><TAB><UTF-8 text>"
    <TYPE> <id> <file>          the file's bytes (IMAGE, OWNER_DATA, ...)
    <TYPE> <name> <file>        the same, named by text (a name that is not a number)

    embed_resources.py --list <manifest>              prints the files it reads
    embed_resources.py <manifest> <out.cpp> <function> writes the source
"""
import os
import struct
import sys


def entries(manifest):
    base = os.path.dirname(os.path.abspath(manifest))
    with open(manifest, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if line[0] == "STRINGS":
                yield number, "STRINGS", None, os.path.join(base, line[1])
            else:
                try:
                    rid = int(line[1], 0)
                except ValueError:
                    rid = line[1]  # a named resource
                    if not all(c.isalnum() or c in "_.-" for c in rid):
                        sys.exit(f"{manifest}:{number}: resource name {rid!r} is not plain")
                yield number, line[0], rid, os.path.join(base, line[2])


def count_of(data, kind_field, where, path):
    """The image count of an icon (1) or cursor (2) file's directory."""
    if len(data) < 6:
        sys.exit(f"{where}: {path} is too short")
    reserved, found, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or found != kind_field or not 0 < count < 32 or len(data) < 6 + 16 * count:
        sys.exit(f"{where}: {path} is no {'ICO' if kind_field == 1 else 'CUR'} file")
    return count


def images(data, kind_field, where, path):
    """Each directory entry's six leading fields and its image bytes, bounded by the file."""
    for i in range(count_of(data, kind_field, where, path)):
        *fields, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        if len(image) != size or size < 40:
            sys.exit(f"{where}: {path} image {i} lies outside the file")
        yield i, (*fields, image)


def resources(manifest):
    for number, kind, rid, path in entries(manifest):
        with open(path, "rb") as f:
            data = f.read()
        where = f"{manifest}:{number}"
        if kind == "BITMAP":
            if data[:2] != b"BM" or len(data) < 54:
                sys.exit(f"{where}: {path} is no BMP file")
            yield "BITMAP", rid, data[14:]
        elif kind == "ICON":
            group = struct.pack("<HHH", 0, 1, count_of(data, 1, where, path))
            for i, (w, h, colours, res, planes, bits, image) in images(data, 1, where, path):
                image_id = rid * 32 + i + 1
                group += struct.pack("<BBBBHHIH", w, h, colours, res, planes, bits, len(image), image_id)
                yield "ICON", image_id, image
            yield "GROUP_ICON", rid, group
        elif kind == "CURSOR":
            group = struct.pack("<HHH", 0, 2, count_of(data, 2, where, path))
            for i, (w, h, _, _, hot_x, hot_y, image) in images(data, 2, where, path):
                size = len(image)
                planes, bits = struct.unpack_from("<HH", image, 12)
                image_id = rid * 32 + i + 1
                # The directory gives the image's height with its mask rows, as the DIB does.
                group += struct.pack("<HHHHIH", w or 256, 2 * (h or 256), planes, bits, size + 4, image_id)
                yield "CURSOR", image_id, struct.pack("<HH", hot_x, hot_y) + image
            yield "GROUP_CURSOR", rid, group
        elif kind == "STRINGS":
            for text in data.decode("utf-8").splitlines():
                if not text.strip() or text.startswith("#"):
                    continue
                sid, value = text.split("\t", 1)
                yield "STRING", int(sid), value.encode("utf-8")
        else:
            yield kind, rid, data


def literal(data):
    # Three-digit octal escapes never run into the next character.
    tokens = []
    for b in data:
        c = chr(b)
        tokens.append("\\%03o" % b if c in '"\\?' or not 0x20 <= b < 0x7F else c)
    lines = ["".join(tokens[i:i + 1000]) for i in range(0, len(tokens), 1000)] or [""]
    return "\n".join('    "%s"' % line for line in lines)


def main():
    if sys.argv[1] == "--list":
        print(";".join(sorted({p for _, _, _, p in entries(sys.argv[2])})), end="")
        return
    manifest, out_path, function = sys.argv[1:4]
    items = list(resources(manifest))
    seen = set()
    for kind, rid, _ in items:
        if (kind, rid) in seen:
            sys.exit(f"{manifest}: {kind} {rid} is given twice")
        seen.add((kind, rid))
    ns, _, name = function.rpartition("::")
    lines = ["// Generated from %s by embed_resources.py; do not edit." % os.path.basename(manifest),
             '#include "vx/resource.h"', ""]
    for i, (_, _, data) in enumerate(items):
        lines.append("static const char kData%d[] =\n%s;" % (i, literal(data)))
    lines.append("static const vx::ResourceEntry kEntries[] = {")
    for i, (kind, rid, data) in enumerate(items):
        if isinstance(rid, str):
            lines.append('    {"%s", 0, reinterpret_cast<const vx::u8*>(kData%d), %d, "%s"},'
                         % (kind, i, len(data), rid))
        else:
            lines.append('    {"%s", %d, reinterpret_cast<const vx::u8*>(kData%d), %d},'
                         % (kind, rid, i, len(data)))
    lines.append("};")
    if ns:
        lines.append("namespace %s {" % ns)
    lines.append("const vx::ResourceTable& %s() {" % name)
    lines.append("  static const vx::ResourceTable table{kEntries, %d};" % len(items))
    lines.append("  return table;")
    lines.append("}")
    if ns:
        lines.append("}  // namespace %s" % ns)
    text = "\n".join(lines) + "\n"
    if os.path.exists(out_path) and open(out_path, encoding="utf-8").read() == text:
        return
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
