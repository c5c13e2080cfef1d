#!/usr/bin/env python3
"""An idle program sleeps: starts the program with its desktop window on a virtual X display
(Xvfb, on a display it picks itself), in a fresh home with no server connection configured,
lets it settle, then counts its voluntary context switches (every thread, from
/proc/<pid>/task/*/status) over a quiet stretch. Fewer than one wake-up a second passes.
Skipped (exit 77) when Xvfb is not installed."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Failure, start_xvfb  # noqa: E402

program, root = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0

if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)


def switches(pid):
    """Voluntary context switches per thread name, summed, and the total."""
    per = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            fields = dict(line.split(":", 1) for line in open(status) if ":" in line)
        except OSError:
            continue  # the thread ended meanwhile
        name = fields.get("Name", "?").strip()
        per[name] = per.get(name, 0) + int(fields.get("voluntary_ctxt_switches", "0"))
    return per, sum(per.values())


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


try:
    server, display = start_xvfb()
except Failure as failure:
    print("FAIL:", failure)
    sys.exit(1)

status = 1
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, VESPARO_HOME=home, VESPARO_BUNDLE=os.path.join(root, "Resources"),
               DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    stderr_path = os.path.join(home, "stderr.txt")
    proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(stderr_path, "w"))
    try:
        sock = os.path.join(home, "tmp", "automation.sock")
        deadline = time.time() + 30
        while not os.path.exists(sock) and proc.poll() is None and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(3)  # start-up work, the first frames and the window's exposure
        log = open(stderr_path).read()
        if proc.poll() is not None:
            print("FAIL: the program ended\n" + log)
        elif "running headless" in log or "No desktop window" in log:
            print("FAIL: the window did not open\n" + log)
        else:
            before, total_before = switches(proc.pid)
            time.sleep(seconds)
            after, total_after = switches(proc.pid)
            woken = total_after - total_before
            busy = {n: after[n] - before.get(n, 0) for n in after if after[n] - before.get(n, 0) > 0}
            print(f"{woken} voluntary context switches in {seconds:.0f} s; by thread: {busy}")
            status = 0 if woken < seconds else 1
            if status:
                print("FAIL: the idle program wakes up once a second or more")
    finally:
        stop(proc)
        stop(server)
sys.exit(status)
