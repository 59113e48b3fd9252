#!/usr/bin/env python3
"""Prints the standard offset in minutes of each IANA zone named on stdin ("instant zone" per
line) at that instant (seconds since 1970, UTC), from Python's zoneinfo: "zone minutes"."""
import datetime
import sys
import zoneinfo

for line in sys.stdin:
    at, name = line.split()
    when = datetime.datetime.fromtimestamp(int(at), datetime.timezone.utc)
    local = when.astimezone(zoneinfo.ZoneInfo(name))
    standard = local.utcoffset() - (local.dst() or datetime.timedelta(0))
    print(name, int(standard.total_seconds() // 60))
