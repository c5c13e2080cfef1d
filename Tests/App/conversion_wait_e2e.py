#!/usr/bin/env python3
"""A download that needs the server's conversion, end to end: while the server converts the file, the
download queue's speed row says that no speed can be given yet ("TBD"); the server is restarted
meanwhile and still knows the conversion (kept beside its identity), finishes it, and the download
completes.

    conversion_wait_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import TIME_SCALE, Session, at_rest, demo_media, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def download_from_list(s, starts_with):
    """In the open folder, switches to the list and swipes the row whose name starts with `starts_with`
    open (again while a swipe came too early, as the list slid in, and opened nothing), then taps its
    Download button; returns once the flash says the file was queued."""
    s.tap(Session.find(s.dump(), cls="Button", label="List"))
    wait_for(lambda: any(v.cls == "OVVideoItemTableViewCell" for v in s.dump()), "the folder's list")
    row_at_rest = at_rest(lambda views: ([v for v in views if v.cls == "Label" and v.text and
                                          v.text.startswith(starts_with)] or [None])[-1])

    def button(views):
        hits = [v for v in views if v.cls == "OVSwipeableTableViewCellButton" and v.text == "Download"]
        return hits[-1] if hits else None

    def swipe_open():
        views = s.until(row_at_rest, "the row at rest", 30)
        row = [v for v in views if v.cls == "Label" and v.text and v.text.startswith(starts_with)][-1]
        y = row.y + row.h / 2
        s.automate(f"swipe {row.x + row.w + 150:.0f} {y:.0f} {row.x:.0f} {y:.0f} 0.4")
        deadline = time.monotonic() + 3 * TIME_SCALE
        while time.monotonic() < deadline:
            hit = button(s.dump())
            if hit:
                return hit
        return None

    found = None
    deadline = time.monotonic() + 60 * TIME_SCALE
    while not found and time.monotonic() < deadline:
        found = swipe_open()
    if not found:
        fail("no Download button after swiping the row of " + starts_with)
    s.tap(found)
    s.wait("File was added to download queue.", 20)


NO_SPEED = "Download Speed: TBD"

# The demo's real videos: the converted copy of "Clip B.mkv" is described by the server as a video.
library = read_files(demo_media(build, root), {}, keep=lambda relative: relative.startswith("Movies/"))
library["Series/Episode 1.mp4"] = b"\0" * 4096

with Session(build, root, library=library, server_args=("--conversion-seconds", "3600")) as s:
    s.open_server()
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip B.mkv", 30)
    download_from_list(s, "Clip B")
    s.open_download_queue()
    s.wait(NO_SPEED, 30)
    if any(v.text and v.text.startswith("Download Speed") and v.text != NO_SPEED for v in s.dump()):
        fail("the queue shows a speed while the server converts")

    # The server stops and comes back on its port, now converting quickly: it still knows the conversion.
    s.server.send_signal(signal.SIGTERM)
    if s.server.wait(timeout=30) != 0:
        fail("the server did not stop cleanly:\n" + s.server_output())
    s.server = subprocess.Popen(
        [os.path.join(s.build, "vesparo-test-server"), "--library", s.library, "--port", str(s.port),
         "--identity", os.path.join(s.folder, "server-identity"), "--conversion-seconds", "2"],
        stdout=open(s.server_log_path, "a"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    wait_for(lambda: len(re.findall(r"^listening on ", s.server_output(), re.M)) == 2 or s.server.poll() is not None,
             "the server back on its port")
    if s.server.poll() is not None:
        fail("the server did not come back:\n" + s.server_output())
    s.wait("Completed", 90)
    if any(v.text and v.text.startswith("Download Speed") for v in s.dump()):
        fail("the queue still has an active download after the download completed")
    s.stop()
print("ok")
