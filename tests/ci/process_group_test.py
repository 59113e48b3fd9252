#!/usr/bin/env python3
"""tests/fixtures/process_group.py stops what a harness starts, whole: a script out of time with a
child that ignores SIGTERM, a script that ends and leaves a child running, and a harness that is
killed while its script runs leave no process behind.

Usage: process_group_test.py SOURCE_DIR
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
from process_group import run_group  # noqa: E402

failures = []


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def pids_in(path):
    # The script writes them before it waits; bounded, a script that never gets there fails.
    for _ in range(100):
        if os.path.exists(path):
            pids = open(path).read().split()
            if len(pids) >= 2:
                return [int(p) for p in pids]
        time.sleep(0.05)
    return []


def gone(pids):
    # Reparented children are reaped by whoever adopts them: a short bounded wait for that.
    for _ in range(100):
        if not any(alive(p) for p in pids):
            return True
        time.sleep(0.05)
    return False


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


with tempfile.TemporaryDirectory() as tmp:
    pidfile = os.path.join(tmp, "pids")
    # A child that ignores SIGTERM (as a hung sanitized client may) and one that does not.
    script = ("sleep 300 & echo $! >>{p}; (trap '' TERM; exec sleep 300) & echo $! >>{p}; "
              "echo $$ >>{p}; wait").format(p=pidfile)
    began = time.monotonic()
    try:
        run_group(["bash", "-c", script], timeout=1, grace=1, capture_output=True, text=True)
        check("a script out of time raises TimeoutExpired", False)
    except subprocess.TimeoutExpired:
        pass
    check("the time-out and the grace bound the wait", time.monotonic() - began < 10)
    pids = pids_in(pidfile)
    check("the script wrote its children", len(pids) == 3)
    check("nothing of a script out of time is left", gone(pids))

    os.remove(pidfile)
    done = run_group(["bash", "-c", f"sleep 300 >/dev/null 2>&1 & echo $! >>{pidfile}; echo $$ >>{pidfile}; echo ok"],
                     timeout=30, capture_output=True, text=True)
    check("a script that ends gives its status and output", done.returncode == 0 and done.stdout == "ok\n")
    check("what it left running is stopped", gone(pids_in(pidfile)))

    # The harness killed as ctest kills a test that runs out of its own time.
    os.remove(pidfile)
    harness = ("import sys; sys.path.insert(0, sys.argv[1]); from process_group import run_group; "
               "run_group(['bash', '-c', sys.argv[2]], timeout=300)")
    inner = f"trap 'kill $child; exit 1' TERM; sleep 300 & child=$!; echo $child >>{pidfile}; echo $$ >>{pidfile}; wait"
    outer = subprocess.Popen([sys.executable, "-c", harness, os.path.join(sys.argv[1], "tests", "fixtures"), inner])
    pids = pids_in(pidfile)
    outer.send_signal(signal.SIGKILL)
    outer.wait()
    check("the killed harness's script wrote its child", len(pids) == 2)
    check("a killed harness leaves nothing behind", gone(pids))
sys.exit(1 if failures else 0)
