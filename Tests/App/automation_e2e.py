#!/usr/bin/env python3
"""The automation channel end to end: starts the program headless in a fresh home, drives it
through scripts/automate (dump, tap, alert, background and back, screenshot) and stops it."""
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

program, root = sys.argv[1], sys.argv[2]
automate = os.path.join(root, "scripts", "automate")


def run(*commands, expect_ok=True):
    r = subprocess.run([automate, "--socket", sock, *commands], capture_output=True, text=True, timeout=60)
    if expect_ok and r.returncode != 0:
        fail(f"{commands}: exit {r.returncode}\n{r.stdout}{r.stderr}")
    return r.stdout


def fail(message):
    print("FAIL:", message)
    proc.kill()
    sys.exit(1)


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, VESPARO_HOME=home, VESPARO_BUNDLE=os.path.join(root, "Resources"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    sock = os.path.join(home, "tmp", "automation.sock")
    proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(home, "stderr.txt"), "w"))
    deadline = time.monotonic() + 30
    while not os.path.exists(sock):
        if proc.poll() is not None or time.monotonic() > deadline:
            fail("the channel did not come up")
        time.sleep(0.1)
    if os.stat(sock).st_mode & 0o777 != 0o600:
        fail("the socket is not private")

    tree = run("dump")
    # The key window first (at the origin, the screen's size), its views indented below it.
    if not re.match(r"^\w+ \(0 0 \d+ \d+\)\n  \w+ \(", tree) or not tree.rstrip().endswith("ok"):
        fail("dump: " + tree)
    # The root navigation: the browse pane's stack beside the open home pane (tablet, landscape).
    if "OVViewStack (300 10 724 758)" not in tree:
        fail("dump misses the browse pane beside the home pane: " + tree)
    # A tap on the middle of the window, then one on a view by a text the dump shows (if any).
    run("tap 100 100")
    texts = [l.split('text="', 1)[1].split('"', 1)[0] for l in tree.splitlines() if 'text="' in l]
    if texts:
        run(f'tap "{texts[0]}"')
    out = run('tap "no view shows this"', expect_ok=False)
    if not out.startswith("error no view shows"):
        fail("tap on a missing view: " + out)
    out = run("frobnicate", expect_ok=False)
    if not out.startswith("error unknown command"):
        fail("unknown command: " + out)
    run("background", "foreground")

    out = run("screenshot")
    path = out.strip().split(" ", 1)[1]
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    width, height = struct.unpack(">II", head[16:24])
    if width < 100 or height < 100:
        fail(f"the screenshot is {width}x{height}")

    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("the program did not stop")
    if code != 0:
        fail(f"the program ended with {code}")
    if os.path.exists(sock):
        fail("the socket was left behind")
    log = os.path.join(home, "Library", "Logs", "VesparoHD", "console.log")
    if "Automation channel at" not in open(log).read():
        fail("the console log file misses the channel's line")
    print("ok")
