#!/usr/bin/env python3
"""Picture in picture end to end on a tablet whose device profile turns it on (the flag alone, as the
README tells a user: the system version stays the one that draws through the GL output), against
the local media server: the program started headless opens a clip whose picture moves all the time
(the ffmpeg tool's moving test pattern) and starts it; the overlay's picture-in-picture button sends
the video into a small floating picture over the browsing screens, where it plays on (its pixels
change and are the clip's colours, not a black or still box) and covers none of the browse pane's
bar buttons; the floating picture's Restore control brings the full player back, playing. The steps of
the start are written to the log file, not to the terminal.

    picture_in_picture_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, colourful, encode_clip, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
# Longer than every step together takes on a loaded machine (over a minute was seen): the clip must
# still be playing when the restored player is looked at.
SECONDS = 180


def library():
    """One moving clip, made under $TMPDIR by the ffmpeg tool, read back as the fixture's files."""
    with tempfile.TemporaryDirectory(prefix="pip-media-") as folder:
        path = os.path.join(folder, "Movies", "Moving Clip.mp4")
        os.makedirs(os.path.dirname(path))
        encode_clip(path, "testsrc2=size=640x360", SECONDS)
        return read_files(folder, {})


def first(views):
    return views[0] if views else None


def floating(views):
    found = [v for v in views if v.cls == "PictureInPictureView"]
    return found[-1] if found else None


def picture_of(s, box):
    """The pixels of the box's video, a band below its controls and inside its rounded corners."""
    shot = s.screenshot()
    top, bottom = int(box.y + 44), int(box.y + box.h - 8)
    left, right = int(box.x + 8), int(box.x + box.w - 8)
    return [shot.pixel(x, y) for y in range(top, bottom, 4) for x in range(left, right, 4)]


with Session(build, root, library=library(),
             profile={"idiom": "tablet", "pictureInPictureSupported": True, "screenScale": 1.0}) as s:
    s.play_clip("Moving Clip")

    # The controls (a tap on the video shows them), then their picture-in-picture button.
    s.tap_until(lambda views: (512, 300), lambda views: Session.find(views, label="Picture in Picture", all=True),
                "the controls with the picture-in-picture button", 30, again_after=3.0)
    s.tap_until(lambda views: first(Session.find(views, label="Picture in Picture", all=True)),
                lambda views: floating(views), "the floating picture", 30, again_after=3.0)

    # The browsing screens come back under it; the player screen has left the window.
    s.until(lambda views: not any(v.cls == "OVVideoView" for v in views)
            and any(v.text and v.text.startswith("Moving Clip") for v in views),
            "the folder under the floating picture, the player gone", 15)
    views = s.dump()
    box = floating(views)
    if box.w < 100 or box.x + box.w > 1024 or box.y < 0:
        fail(f"the floating picture is not a small box inside the window: {box}")
    # It starts clear of the bar's List, Grid and Folder Options buttons at the top right.
    bar = [v for v in views if v.label in ("List", "Grid", "Folder Options") and v.w > 0 and v.h > 0]
    if len(bar) < 2:
        fail(f"the browse pane's bar buttons are not in the window: {bar}")
    for v in bar:
        if v.x < box.x + box.w and box.x < v.x + v.w and v.y < box.y + box.h and box.y < v.y + v.h:
            fail(f"the floating picture {box} starts over the bar's {v.label} button {v}")

    # It plays: the pattern's colours, and they move.
    start = picture_of(s, box)
    wait_for(lambda: colourful(picture_of(s, box)) > len(start) // 4, "the clip's colours in the floating picture", 30)
    wait_for(lambda: picture_of(s, box) != start, "the floating picture to move", 30)
    second = picture_of(s, box)
    wait_for(lambda: picture_of(s, box) != second, "the floating picture to keep moving", 30)

    # Restore: the full player comes back and plays on; the floating picture goes.
    s.tap_until(lambda views: first(Session.find(views, label="Restore", all=True)),
                lambda views: not floating(views) and any(v.cls == "OVVideoView" and v.w == 1024 for v in views),
                "the full player back", 30, again_after=3.0)
    def strip():
        shot = s.screenshot()
        return [shot.pixel(x, 300) for x in range(200, 824, 8)]
    before = strip()
    wait_for(lambda: strip() != before, "the restored player to play on", 30)

    # The steps of the start are for developers: in the log file, not on the terminal.
    log = s.console()
    with open(os.path.join(s.folder, "stderr.txt"), errors="replace") as f:
        shown = [line for line in f.read().splitlines()
                 if line.endswith(("] Will start", "] Did start", "] Finished 0", "] Finished 1"))]
    for step in ("] Will start", "] Did start"):
        if step not in log:
            fail(f"{step[2:]!r} is not in the log file")
    if shown:
        fail("the start's steps on the terminal:\n" + "\n".join(shown))
    s.stop()

print("ok")
