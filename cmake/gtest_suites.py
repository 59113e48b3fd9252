#!/usr/bin/env python3
"""Lists a GoogleTest program's tests and writes the ctest entries for them: one entry a test
suite, which runs the suite's cases in one process (a sanitized program spends about two
CPU-seconds starting and ending, more than most cases take), and one entry a case for the suites
named with --own-process, for death-test suites and for DISABLED_ cases (registered disabled, as
children that other cases start). The output of an entry names each case that failed.

Usage: gtest_suites.py --program EXE --prefix PREFIX --out FILE --list-var VAR --workdir DIR
                       --timeout SECONDS [--own-process SUITE ...]
"""
import argparse
import os
import re
import subprocess
import sys

# Printed by the test environment when every case a process ran was skipped.
ALL_SKIPPED = "vx test environment: every test skipped"


def quoted(text):
    guard = "="
    while f"]{guard}]" in text:
        guard += "="
    return f"[{guard}[{text}]{guard}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--list-var", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--own-process", nargs="*", default=[])
    args = parser.parse_args()

    try:
        listing = subprocess.run([args.program, "--gtest_list_tests"], cwd=args.workdir,
                                 capture_output=True, text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        sys.exit(f"{args.program} --gtest_list_tests: no list within {args.timeout:g} s")
    if listing.returncode != 0:
        sys.exit(f"{args.program} --gtest_list_tests failed ({listing.returncode}):\n"
                 f"{listing.stdout}{listing.stderr}")

    suites = []  # [(suite, [case, ...])] in the program's order
    for line in listing.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = re.sub(r"\.( *#.*)?$", "", line)
            suites.append((suite, []))
        elif suites:
            suites[-1][1].append(re.sub(r" +#.*", "", line.strip()))

    lines = []
    names = []

    def entry(name, filter_, disabled=False):
        command = [args.program, f"--gtest_filter={filter_}"]
        if disabled:
            command.append("--gtest_also_run_disabled_tests")
        lines.append(f"add_test({quoted(name)} {' '.join(quoted(c) for c in command)})")
        properties = f"WORKING_DIRECTORY {quoted(args.workdir)} " \
                     f"SKIP_REGULAR_EXPRESSION {quoted(ALL_SKIPPED)}"
        if disabled:
            properties += " DISABLED TRUE"
        lines.append(f"set_tests_properties({quoted(name)} PROPERTIES {properties})")
        names.append(name)

    for suite, cases in suites:
        pretty_suite = re.sub(r"^DISABLED_", "", suite)
        own = (suite.startswith("DISABLED_") or suite.endswith("DeathTest")
               or suite in args.own_process)
        enabled = []
        for case in cases:
            if own or case.startswith("DISABLED_"):
                pretty_case = re.sub(r"^DISABLED_", "", case)
                entry(f"{args.prefix}{pretty_suite}.{pretty_case}", f"{suite}.{case}",
                      disabled=suite.startswith("DISABLED_") or case.startswith("DISABLED_"))
            else:
                enabled.append(case)
        if enabled:
            entry(f"{args.prefix}{suite}", f"{suite}.*")

    listed = ";".join(n.replace(";", r"\;") for n in names)
    lines.append(f"set({args.list_var} {quoted(listed)})")
    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
