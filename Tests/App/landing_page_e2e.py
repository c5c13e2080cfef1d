#!/usr/bin/env python3
"""A landing page that tries the window, end to end on a virtual X display (Xvfb): the media server
serves a page of 400 paragraphs, far taller than any picture cairo can make, and the program shows it
in the browse pane. The X display itself (grabbed by the ffmpeg tool, not the program's own picture of
its window) shows the page's words, then follows a tap on Settings to the settings screen: the window
goes on redrawing. Skipped (exit 77) when Xvfb is not installed.

    landing_page_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import TIME_SCALE, Failure, Session, fail, near, start_xvfb  # noqa: E402
from videoshots import Shot, likeness, screenshots  # noqa: E402

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)

PANE_LEFT = 300  # the browse pane beside the home pane on the tablet


def grab(display, path):
    """The X display's screen as the ffmpeg tool reads it from the X server, written to `path`."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1024x768",
                    "-i", display, "-frames:v", "1", path], check=True, timeout=60)
    return Shot(path)


def words_in_pane(shot):
    """Points of the browse pane dark enough to be the page's words."""
    return sum(1 for y in range(60, 760, 3) for x in range(PANE_LEFT + 10, 1020, 3) if max(shot.pixel(x, y)) < 90)


def display_follows(session, display, what, seconds=30):
    """Waits until the X display shows what the program's own picture of its window shows (on nearly all
    of a coarse grid: the pointer, drawn by the X server, and the blurred backdrops may differ a little)."""
    deadline = time.monotonic() + seconds * TIME_SCALE
    n = 0
    while True:
        n += 1
        own = screenshots(session, "screenshot")[0]
        shown = grab(display, os.path.join(session.folder, f"display-{n}.png"))
        agree = likeness(shown, own)
        if agree >= 0.93:
            return shown, own
        if time.monotonic() > deadline:
            apart = [(x, y, shown.pixel(x, y), own.pixel(x, y)) for y in range(20, 768, 40) for x in range(20, 1024, 40)
                     if not near(shown.pixel(x, y), own.pixel(x, y), 8)]
            fail(f"the X display never showed {what}: it agrees with the program's picture on {agree:.1%}; "
                 f"apart at {apart[:12]}")


page = ["<html><head><title>Long</title><style>body{margin:0;padding:0 8px;background:#ffffff;color:#000000;"
        "font-size:17px}p{margin:0 0 14px 0}</style></head><body>"]
for i in range(400):
    page.append(f"<p>Paragraph {i}: the media server lists every folder of videos, and this page greets whoever "
                "has not added a server yet, at length, so that it runs far below the window. Each paragraph says "
                "a little more about folders, videos, downloads and casting, as a long welcome would.</p>\n")
page.append("</body></html>")
scratch = tempfile.mkdtemp(prefix="landing-page-")
page_path = os.path.join(scratch, "long.html")
with open(page_path, "w") as f:
    f.write("".join(page))

try:
    xvfb, display = start_xvfb()
except Failure as failure:
    print("FAIL:", failure)
    sys.exit(1)
try:
    with Session(build, root, server_args=["--landing-page", page_path], display=display) as s:
        s.open_server()
        # The long page fades in over the placeholder's grey (the program's own picture).
        deadline = time.monotonic() + 30 * TIME_SCALE
        while words_in_pane(screenshots(s, "screenshot")[0]) < 500:
            if time.monotonic() > deadline:
                fail("the long landing page never showed: " + s.console()[-1500:])
            time.sleep(0.1)
        shown, _ = display_follows(s, display, "the long landing page")
        if words_in_pane(shown) < 500:
            fail("the X display shows no words of the page")

        # A later screen: the X display follows it.
        s.tap_until(lambda views: Session.find(views, cls="Label", text="Settings"),
                    lambda views: Session.find(views, text="Connection Speed Test", all=True), "the settings screen")
        after, _ = display_follows(s, display, "the settings screen")
        if likeness(after, shown) > 0.85:
            fail("the X display still shows the landing page after Settings was tapped")
        s.stop()
finally:
    xvfb.kill()
    xvfb.wait()
    shutil.rmtree(scratch, ignore_errors=True)
print("ok")
