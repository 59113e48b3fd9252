#!/usr/bin/env python3
"""Fails when a library needs a Qt library, directly or through what it needs."""
import subprocess
import sys

bad = []
for lib in sys.argv[1:]:
    needed = subprocess.run(["ldd", lib], capture_output=True, text=True, check=True).stdout
    direct = subprocess.run(["readelf", "-d", lib], capture_output=True, text=True, check=True).stdout
    for line in (needed + direct).splitlines():
        if "libQt" in line:
            bad.append(f"{lib}: {line.strip()}")
if bad:
    print("\n".join(bad))
    sys.exit(1)
print("no Qt in", ", ".join(sys.argv[1:]))
