#!/usr/bin/env python3
"""Checks the device model's archives: no Qt symbol is needed; every product-library symbol they
need is one of that library's listed exports; their sources include of a product library only
its C header.

usage: check_device_archives.py --exports PREFIX=LIST... --root SRC --libraries DIR...
       --public NAME.h... --sources DIR... --own DIR... --archives A.a...
"""
import argparse
import os
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--exports", nargs="+", required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--libraries", nargs="+", required=True,
                    help="folders of product libraries, relative to --root")
parser.add_argument("--public", nargs="+", required=True, help="the C headers one may include")
parser.add_argument("--sources", nargs="+", required=True)
parser.add_argument("--own", nargs="+", required=True, help="include folders of the device model")
parser.add_argument("--archives", nargs="+", required=True)
args = parser.parse_args()

problems = []

exports = {}
for item in args.exports:
    prefix, path = item.split("=", 1)
    with open(path) as f:
        exports[prefix] = {line.strip() for line in f if line.strip()}

qt = re.compile(r"(^|[^\w])(Q[A-Z]\w*::|qt_)")
for archive in args.archives:
    out = subprocess.run(["nm", "-u", "-C", "--format=posix", archive], capture_output=True,
                         text=True, check=True).stdout
    names = {line.split()[0] for line in out.splitlines()
             if line.strip() and not line.endswith(":") and line.split()[-1] == "U"}
    # Posix format puts the name first; a demangled name may hold spaces.
    names |= {line.rsplit(" U", 1)[0] for line in out.splitlines() if line.endswith(" U")}
    for name in sorted(names):
        if qt.search(name):
            problems.append(f"{archive}: needs Qt: {name}")
        for prefix, listed in exports.items():
            if name.startswith(prefix + "_") and name not in listed:
                problems.append(f"{archive}: {name} is not a listed export")

# An include that names a header of a product library's rooms (other than its C header) and
# does not resolve in the device model's own include folders.
private = []
for lib in args.libraries:
    for dirpath, _, files in os.walk(os.path.join(args.root, lib)):
        private += [os.path.join(dirpath, f) for f in files
                    if f.endswith((".h", ".hpp")) and f not in args.public]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
for source_dir in args.sources:
    for dirpath, _, files in os.walk(source_dir):
        if "/tests" in dirpath[len(source_dir):] or "/testing" in dirpath[len(source_dir):]:
            continue
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, f)
            with open(path, encoding="utf-8", errors="replace") as src:
                for number, line in enumerate(src, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    name = m.group(1)
                    if any(os.path.exists(os.path.join(d, name)) for d in args.own + [dirpath]):
                        continue
                    hits = [h for h in private if h.endswith("/" + name)]
                    if hits:
                        problems.append(f"{path}:{number}: includes {name} ({hits[0]})")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("archives need only listed exports and no Qt:", ", ".join(args.archives))
