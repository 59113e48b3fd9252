#!/usr/bin/env python3
"""scripts/test's order of stages, with cmake, ctest and the other scripts replaced by stubs that
log what they are asked: the TSan tree builds while the ASan tests run and is waited for before
the TSan tests, the fuzz targets while the TSan tests run; a failed build beside fails the run with
its output; a failed ASan test run stops the build beside it; one test runs a core, a fresh
build's from the shipped timings.

Usage: scripts_test_flow.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

source = sys.argv[1]
failures = []

STUB = """#!/usr/bin/env bash
# Logs its name and arguments; each rule NAME=WHAT=ACTION of VX_STUB_RULES (separated by ";") makes
# a call whose arguments contain WHAT sleep (sleep:N), wait until a call is logged whose line
# holds TEXT (waitfor:TEXT), or fail (fail).
name=$(basename "$0")
echo "$name start $* $(date +%s.%N)" >>"$VX_STUB_LOG"
IFS=';' read -ra rules <<<"${VX_STUB_RULES:-}"
for rule in "${rules[@]}"; do
  who=${rule%%=*}; rest=${rule#*=}; what=${rest%%=*}; act=${rest#*=}
  [ "$who" = "$name" ] || continue
  case " $* " in *"$what"*) ;; *) continue ;; esac
  case $act in
    sleep:*) echo $$ >>"$VX_STUB_LOG.pids"; sleep "${act#sleep:}" ;;
    waitfor:*)
      # Until another call is logged (bounded: a call that never comes fails this one).
      for _ in $(seq 600); do grep -q -- "${act#waitfor:}" "$VX_STUB_LOG" && break; sleep 0.1; done
      grep -q -- "${act#waitfor:}" "$VX_STUB_LOG" || { echo "$name: no ${act#waitfor:}"; exit 1; } ;;
    fail) echo "$name: $what failed on purpose"; echo "$name end-fail $*" >>"$VX_STUB_LOG"; exit 1 ;;
  esac
done
case "$name $1" in "ctest --test-dir")
  costs=$2/Testing/Temporary/CTestCostData.txt
  [ ! -f "$costs" ] || echo "ctest costs $2 $(head -n 1 "$costs")" >>"$VX_STUB_LOG" ;;
esac
case " $* " in *" -B build/tsan "*) mkdir -p build/tsan; echo vx_core_tests >build/tsan/threaded_tests.txt ;; esac
case " $* " in *" -B build/asan "*) mkdir -p build/asan; : >build/asan/benches.txt ;; esac
echo "$name end $* $(date +%s.%N)" >>"$VX_STUB_LOG"
"""


def run(rules, overlap=None, timeout=120, own_costs=None, test_jobs=None):
    top = tempfile.mkdtemp(prefix="vx-scripts-test-")
    try:
        os.makedirs(os.path.join(top, "scripts"))
        os.makedirs(os.path.join(top, "tests"))
        open(os.path.join(top, "tests", "quarantine.txt"), "w").close()
        os.makedirs(os.path.join(top, ".ci", "test-costs"))
        for tree in ("asan", "tsan"):
            with open(os.path.join(top, ".ci", "test-costs", tree + ".txt"), "w") as f:
                f.write(f"slow_{tree}_test 1 99\n")
        if own_costs is not None:
            os.makedirs(os.path.join(top, "build", "asan", "Testing", "Temporary"))
            with open(os.path.join(top, "build", "asan", "Testing", "Temporary", "CTestCostData.txt"),
                      "w") as f:
                f.write(own_costs)
        shutil.copy(os.path.join(source, "scripts", "test"), os.path.join(top, "scripts", "test"))
        bin_dir = os.path.join(top, "bin")
        os.makedirs(bin_dir)
        for name in ("cmake", "ctest"):
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write(STUB)
        for name in ("setup", "bench", "fuzz"):
            with open(os.path.join(top, "scripts", name), "w") as f:
                f.write(STUB)
        for folder in (bin_dir, os.path.join(top, "scripts")):
            for name in os.listdir(folder):
                os.chmod(os.path.join(folder, name), 0o755)
        log = os.path.join(top, "stub.log")
        # The stubs beside at normal priority: at the lowest they starve on a loaded machine.
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], VX_STUB_LOG=log,
                   VX_STUB_RULES=";".join(rules), VX_JOBS="2", VX_BESIDE_NICE="0")
        env.pop("VX_OVERLAP", None)
        if overlap is not None:
            env["VX_OVERLAP"] = overlap
        env.pop("VX_TEST_JOBS", None)
        if test_jobs is not None:
            env["VX_TEST_JOBS"] = test_jobs
        done = subprocess.run([os.path.join(top, "scripts", "test")], cwd=top, env=env,
                              capture_output=True, text=True, timeout=timeout)
        lines = open(log).read().splitlines() if os.path.exists(log) else []
        pids = open(log + ".pids").read().split() if os.path.exists(log + ".pids") else []
        return done, lines, pids
    finally:
        shutil.rmtree(top, ignore_errors=True)


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def index(lines, *words):
    for i, line in enumerate(lines):
        if all(w in line for w in words):
            return i
    return -1


# The TSan build takes longer than the ASan tests: the tests start while it runs, and the TSan
# tests start only once it has ended.
done, lines, _ = run(["cmake=--build build/tsan=sleep:2",
                      "ctest=build/asan=waitfor:cmake start --build build/tsan"])
check("a passing run ends well", done.returncode == 0 and "all tests passed" in done.stdout)
tsan_build = index(lines, "cmake start", "--build build/tsan")
asan_tests = index(lines, "ctest start", "build/asan")
asan_tests_end = index(lines, "ctest end", "build/asan")
tsan_built = index(lines, "cmake end", "--build build/tsan")
tsan_tests = index(lines, "ctest start", "build/tsan")
check("the TSan tree builds while the ASan tests run", 0 <= tsan_build < asan_tests_end and asan_tests >= 0)
check("the TSan tests wait for the TSan build", 0 <= tsan_built < tsan_tests)
check("the stage that waits for it is named", "TSan build, what is left of it" in done.stdout)
# One test a core, the longest first even in a fresh clone.
check("two cores run two tests side by side",
      index(lines, "ctest start", "build/asan", "-j 2") >= 0 and index(lines, "ctest start", "build/tsan", "-j 2") >= 0)
check("a fresh build starts from the shipped timings",
      index(lines, "ctest costs build/asan slow_asan_test 1 99") >= 0 and
      index(lines, "ctest costs build/tsan slow_tsan_test 1 99") >= 0)
done, lines, _ = run([], own_costs="own_test 1 5\n", test_jobs="5")
check("a build's own timings are kept", index(lines, "ctest costs build/asan own_test 1 5") >= 0)
check("VX_TEST_JOBS sets how many tests run side by side", index(lines, "ctest start", "build/asan", "-j 5") >= 0)

# A failed TSan build fails the run, shows why, and no TSan test runs.
done, lines, _ = run(["cmake=--build build/tsan=fail"])
check("a failed TSan build fails the run", done.returncode != 0)
check("its output is shown", "--build build/tsan failed on purpose" in done.stdout + done.stderr)
check("no TSan test runs after it", index(lines, "ctest start", "build/tsan") < 0)

# A failed ASan test run ends the run at once and stops the build beside it.
began = time.monotonic()
done, lines, pids = run(["cmake=--build build/tsan=sleep:30", "ctest=build/asan=fail"])
check("a failed ASan test run fails the run", done.returncode != 0)
check("it does not wait for the build beside", time.monotonic() - began < 20)


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


# The kill is sent as the run ends; a loaded machine may take a moment to end the processes.
deadline = time.monotonic() + 10
while any(running(p) for p in pids) and time.monotonic() < deadline:
    time.sleep(0.05)
check("the build beside is stopped", not any(running(p) for p in pids))

# The fuzz targets build while the TSan tests run, and fuzzing waits for them.
done, lines, _ = run(["fuzz=--build-only=sleep:2", "ctest=build/tsan=waitfor:fuzz start --build-only"])
fuzz_build_end = index(lines, "fuzz end --build-only")
fuzz_runs = [i for i, line in enumerate(lines) if line.startswith("fuzz start") and "--build-only" not in line]
check("a run with fuzzing ends well", done.returncode == 0 and "all tests passed" in done.stdout)
check("the fuzz targets build while the TSan tests run",
      0 <= index(lines, "fuzz start --build-only") < index(lines, "ctest end", "build/tsan"))
check("fuzzing waits for the fuzz build", len(fuzz_runs) == 1 and 0 <= fuzz_build_end < fuzz_runs[0])
done, lines, _ = run(["fuzz=--build-only=fail"])
check("a failed fuzz build fails the run with its output",
      done.returncode != 0 and "--build-only failed on purpose" in done.stdout + done.stderr)
check("nothing is fuzzed after it", not [line for line in lines if line.startswith("fuzz start") and
                                         "--build-only" not in line])

# One stage after the other when asked.
done, lines, _ = run([], overlap="0")
check("VX_OVERLAP=0 builds the TSan tree after the ASan tests",
      done.returncode == 0 and
      0 <= index(lines, "ctest end", "build/asan") < index(lines, "cmake start", "--build build/tsan"))
check("VX_OVERLAP=0 builds no fuzz targets beside", index(lines, "fuzz start --build-only") < 0)
sys.exit(1 if failures else 0)
