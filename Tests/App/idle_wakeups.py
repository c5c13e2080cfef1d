#!/usr/bin/env python3
"""An idle program sleeps: starts the program with its desktop window on a virtual X display
(Xvfb, on a display it picks itself), in a fresh home with no server connection configured, asks it
through the automation channel to `settle` (it answers once frames, layout and the start-up work are
over), then counts every thread's wake-ups (voluntary and involuntary context switches, from
/proc/<pid>/task/*/status) and the processor time it uses over a quiet stretch. Passes with fewer
than one wake-up every two seconds, all threads together, under 5% of one processor, and no thread
of the GL renderer (no picture has been drawn with GL).
Skipped (exit 77) when Xvfb is not installed."""
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Failure, start_xvfb, wait_for  # noqa: E402

program, root = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0

if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)


def switches(pid):
    """Context switches (voluntary and involuntary) per thread as {"name/tid": count}, and the total.
    Every wake-up of a thread ends in a switch."""
    per = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            fields = dict(line.split(":", 1) for line in open(status) if ":" in line)
        except OSError:
            continue  # the thread ended meanwhile
        key = fields.get("Name", "?").strip() + "/" + os.path.basename(os.path.dirname(status))
        per[key] = int(fields.get("voluntary_ctxt_switches", "0")) + int(fields.get("nonvoluntary_ctxt_switches", "0"))
    return per, sum(per.values())


def ask(sock_path, command):
    """One command over the automation channel; its reply line."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.connect(sock_path)
        sock.sendall((command + "\n").encode())
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = sock.recv(4096)
            if not chunk:
                break
            reply += chunk
        return reply.decode(errors="replace").strip()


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
               VESPARO_LANDING_PAGE_SERVER="", DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    stderr_path = os.path.join(home, "stderr.txt")
    proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(stderr_path, "w"))
    try:
        sock = os.path.join(home, "tmp", "automation.sock")
        wait_for(lambda: os.path.exists(sock) or proc.poll() is not None, "the automation channel", 60)
        # At rest: the first frames drawn, layout done, start-up work over; not a guess at how long
        # that takes on this machine.
        settled = ask(sock, "settle 60") if proc.poll() is None else "the program ended"
        log = open(stderr_path).read()
        if proc.poll() is not None:
            print("FAIL: the program ended\n" + log)
        elif "running headless" in log or "No desktop window" in log:
            print("FAIL: the window did not open\n" + log)
        elif settled != "ok":
            print("FAIL: the program did not settle: " + settled + "\n" + log)
        else:
            before, total_before = switches(proc.pid)
            cpu_before = cpu_seconds(proc.pid)
            time.sleep(seconds)  # the stretch measured, not a wait for a state
            after, total_after = switches(proc.pid)
            used = cpu_seconds(proc.pid) - cpu_before
            woken = sum(after[n] - before.get(n, 0) for n in after)
            busy = {n: after[n] - before.get(n, 0) for n in after if after[n] - before.get(n, 0) > 0}
            print(f"{woken} wake-ups and {used:.2f} s of processor time in {seconds:.0f} s; by thread: {busy}")
            status = 0 if woken < seconds * 0.5 else 1
            if status:
                print("FAIL: the idle program wakes up once every two seconds or more")
            # A thread that never sleeps never switches voluntarily either: it shows in the time used.
            if used > seconds * 0.05:
                status = 1
                print("FAIL: the idle program keeps a processor busy")
            renderers = sorted(n for n in after if n.startswith("llvmpipe"))
            if renderers:
                status = 1
                print("FAIL: GL renderer threads exist before any picture needs them: " + ", ".join(renderers))
    finally:
        stop(proc)
        stop(server)
sys.exit(status)
