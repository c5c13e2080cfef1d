#!/usr/bin/env python3
"""The main job as a person meets it: scripts/run-demo, as `make run` starts it, with the program's
desktop window on a virtual X display (Xvfb), driven through scripts/automate: the demo server's
Movies, a tap on Clip A, then on the player's play button; the X display itself, grabbed by the ffmpeg
tool (not the program's own picture of its window), shows the clip's picture as the ffmpeg tool decodes
it from the demo's file. Skipped (exit 77) when Xvfb is not installed.

    desktop_playback_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DemoSession, Failure, fail, start_xvfb  # noqa: E402
from videoshots import Shot, first_frame, mean_difference  # noqa: E402

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)


def grab(display, path):
    """The X display's screen as the ffmpeg tool reads it from the X server, written to `path`."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1024x768",
                    "-i", display, "-frames:v", "1", path], check=True, timeout=60)
    return Shot(path)


try:
    xvfb, display = start_xvfb()
except Failure as failure:
    print("FAIL:", failure)
    sys.exit(1)
try:
    with DemoSession(build, root, display=display) as d:
        output = open(d.output_path).read()
        if "running headless" in output:
            fail("the program did not open its window on the display:\n" + output)
        d.open_server("Demo Server", "Movies")
        d.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith("Clip A")] or [None])[-1])
        decoded = first_frame(os.path.join(d.folder, "library", "Movies", "Clip A.mp4"))
        closest, deadline, n = None, time.monotonic() + 60, 0
        while True:
            n += 1
            difference = mean_difference(grab(display, os.path.join(d.folder, f"display-{n}.png")), decoded)
            closest = difference if closest is None else min(closest, difference)
            if difference <= 3:
                break
            if time.monotonic() > deadline:
                fail(f"the display never showed Clip A's picture (closest mean difference {closest:.1f})")
        d.stop()
finally:
    xvfb.kill()
    xvfb.wait()
print("ok")
