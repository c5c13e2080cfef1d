#!/usr/bin/env python3
"""An idle program sleeps: starts the program with its desktop window on a virtual X display
(Xvfb, on a display it picks itself), in a fresh home with no server connection configured,
lets it settle, then counts its voluntary context switches (every thread, from
/proc/<pid>/task/*/status) and the processor time it uses over a quiet stretch. Fewer than one
wake-up a second, and under 5% of one processor, passes.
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


def cpu_seconds(pid):
    """Processor time the program has used, every thread, user and system."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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
            cpu_before = cpu_seconds(proc.pid)
            time.sleep(seconds)
            after, total_after = switches(proc.pid)
            used = cpu_seconds(proc.pid) - cpu_before
            woken = total_after - total_before
            busy = {n: after[n] - before.get(n, 0) for n in after if after[n] - before.get(n, 0) > 0}
            print(f"{woken} voluntary context switches and {used:.2f} s of processor time in {seconds:.0f} s; "
                  f"by thread: {busy}")
            status = 0 if woken < seconds else 1
            if status:
                print("FAIL: the idle program wakes up once a second or more")
            # A thread that never sleeps never switches voluntarily either: it shows in the time used.
            if used > seconds * 0.05:
                status = 1
                print("FAIL: the idle program keeps a processor busy")
    finally:
        stop(proc)
        stop(server)
sys.exit(status)
