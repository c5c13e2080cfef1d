#!/usr/bin/env python3
"""`make run` (scripts/run-demo) on a busy machine, where its peers take a while to start: the media server
or the tracker starts 12 s late (as a loaded machine can make them), and the demo still starts the program
against both, with the tracker's settings set, so that a server added by PIN resolves through it; the logs
the last run's peers left are never read as this run's.

The peers are the build's own programs behind a wrapper that waits before it starts them; the program is a
stand-in that writes the environment it was given and ends.

    run_demo_slow_peers_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Failure, fail, make_demo_media  # noqa: E402

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
# The seconds each peer starts late, one case a run.
CASES = ({"vesparo-test-server": 12, "vesparo-test-tracker": 0},
         {"vesparo-test-server": 0, "vesparo-test-tracker": 12})


def slow_build(folder, seen, late):
    """A build folder whose peers start as late as `late` says and whose program writes its
    environment into `seen`."""
    os.makedirs(folder)
    for name, seconds in late.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\nsleep {seconds}\nexec "{os.path.join(build, name)}" "$@"\n')
        os.chmod(path, 0o755)
    program = os.path.join(folder, "vesparo-hd")
    with open(program, "w") as f:
        f.write(f'#!/bin/sh\nenv > "{seen}"\n')
    os.chmod(program, 0o755)


def main(scratch):
    demo = os.path.join(scratch, "demo")
    make_demo_media(build, root, os.path.join(demo, "library"), manifest=True)
    for number, late in enumerate(CASES):
        start_late(demo, os.path.join(scratch, str(number)), late)
    print("ok")


# What the last run's peers wrote, left in the demo folder: never to be read as this run's.
STALE_LOGS = {"server.log": "listening on 127.0.0.1:1\n",
              "tracker.log": "configuration url: http://127.0.0.1:1/stale.plist\nhttp port: 1\nhttps port: 2\n"
                             "authority: /nonexistent/stale-authority.pem\n"}


def start_late(demo, scratch, late):
    for name, text in STALE_LOGS.items():
        with open(os.path.join(demo, name), "w") as f:
            f.write(text)
    seen = os.path.join(scratch, "program-env")
    fake = os.path.join(scratch, "build")
    slow_build(fake, seen, late)
    env = dict(os.environ, VESPARO_DEMO_DIR=demo)
    env.pop("FRESH", None)
    env.pop("DIAGNOSTICS", None)
    try:
        run = subprocess.run([os.path.join(root, "scripts", "run-demo"), fake], cwd=root, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        fail("run-demo did not end")
    said = run.stdout + run.stderr
    if run.returncode != 0:
        fail(f"with {late}, run-demo ended with {run.returncode}:\n{said}")
    if "media server on 127.0.0.1:" not in said or "media server on 127.0.0.1:1 " in said:
        fail("run-demo did not say where the media server listens:\n" + said)
    if not os.path.exists(seen):
        fail("run-demo did not start the program:\n" + said)
    given = dict(line.split("=", 1) for line in open(seen).read().splitlines() if "=" in line)
    for key in ("VESPARO_TRACKER_CONFIGURATION_URL", "VESPARO_TRACKER_HTTPS_PORT", "VESPARO_TRACKER_CA_FILE"):
        if not given.get(key):
            fail(f"with {late}, the program was started without {key}; run-demo said:\n{said}")
    if "stale" in given["VESPARO_TRACKER_CONFIGURATION_URL"] or given["VESPARO_TRACKER_HTTPS_PORT"] == "2":
        fail(f"with {late}, the program was pointed at the last run's tracker: {given}")
    if "the tracker did not start" in said:
        fail("run-demo gave up on the tracker:\n" + said)


scratch = tempfile.mkdtemp(prefix="run-demo-slow-")
try:
    main(scratch)
except Failure as failure:
    print("FAIL:", failure)
    sys.exit(1)
finally:
    shutil.rmtree(scratch, ignore_errors=True)
