#!/usr/bin/env python3
"""The log review's sort, transcribed from its description: reads 224-byte operation-log records
from a file, sorts them by each list key given and prints, per key, each record's parameter field
(offset 196) in the sorted order, one per line, then "--".

Quicksort: the middle element is the pivot and its position is followed when it is swapped;
the left index moves right while compare(element, pivot) < 0, the right index moves left while
it is > 0; crossing ends the pass, else the two are swapped and both move on; the left part is
sorted by recursion, the right part in the loop.

Keys: the column, or the column + 100 for descending order; column 0 the time of day (hour,
minute, second, ms), 2 the channel, 4 the event code (texts are left out: their order is the
locale's).

Usage: log_quicksort.py FILE KEY...
"""
import struct
import sys

RECORD = struct.Struct("<8Hi128si36siii24s")


def compare(a, b, key):
    column = key - 100 if key >= 100 else key
    if column == 0:
        ka, kb = a[4:8], b[4:8]
    elif column == 2:
        ka, kb = a[10], b[10]
    elif column == 4:
        ka, kb = a[12], b[12]
    else:
        return 0
    r = (ka > kb) - (ka < kb)
    return -r if key >= 100 else r


def quicksort(a, lo, hi, key):
    while lo < hi:
        i, j, p = lo, hi, (lo + hi) // 2
        while i <= j:
            while i < hi and compare(a[i], a[p], key) < 0:
                i += 1
            while j > lo and compare(a[j], a[p], key) > 0:
                j -= 1
            if i > j:
                break
            a[i], a[j] = a[j], a[i]
            if p == i:
                p = j
            elif p == j:
                p = i
            i += 1
            j -= 1
        if lo < j:
            quicksort(a, lo, j, key)
        lo = i


def main():
    data = open(sys.argv[1], "rb").read()
    sys.setrecursionlimit(100000)
    for key in map(int, sys.argv[2:]):
        records = [RECORD.unpack_from(data, n * RECORD.size) for n in range(len(data) // RECORD.size)]
        quicksort(records, 0, len(records) - 1, key)
        sys.stdout.write("".join("%d\n" % r[14] for r in records) + "--\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
