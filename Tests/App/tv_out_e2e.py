#!/usr/bin/env python3
"""TV out end to end: the program started headless as a device with its own video output ("x86_64")
against the local media server on the demo videos (scripts/make-demo-media, made by the ffmpeg tool);
with a virtual 1920x1080 screen connected through the automation channel, Clip A plays in a window
on that screen, whose picture is the very frame the ffmpeg tool decodes from the file; when the
screen goes, the channel has no external screen to show any more.

    tv_out_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, make_demo_media, read_files, wait_for  # noqa: E402
from videoshots import first_frame  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
VIDEO_W, VIDEO_H = 1024, 576  # the demo videos (16:9: they fill a 1920x1080 screen)


def library():
    """The demo videos, made into a folder under $TMPDIR and read back as the fixture's files, with the
    first frame of Clip A as the ffmpeg tool decodes it."""
    with tempfile.TemporaryDirectory(prefix="tv-out-media-") as folder:
        make_demo_media(build, root, folder)
        return read_files(folder, {}), first_frame(os.path.join(folder, "Movies", "Clip A.mp4"))


def external_picture(session):
    """The external screen's picture brought to the video's size by the ffmpeg tool (each pixel the mean
    of the screen's), or None when the channel has no external screen."""
    out = session.automate("screen shot", expect_ok=False).strip()
    if not out.startswith("ok /"):
        return None

    rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", out.split(" ", 1)[1], "-vf",
                          f"scale={VIDEO_W}:{VIDEO_H}:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    if len(rgb) != VIDEO_W * VIDEO_H * 3:
        fail(f"the external screen's picture reads as {len(rgb)} bytes")
    return rgb


def mean_difference(rgb, decoded, step=4):
    """Mean absolute difference per channel over every `step`-th pixel both ways, leaving out the bottom
    sixth (where subtitles would go)."""
    total = count = 0
    for y in range(0, VIDEO_H * 5 // 6, step):
        row = y * VIDEO_W * 3
        for x in range(0, VIDEO_W * 3, 3 * step):
            at = row + x
            total += abs(rgb[at] - decoded[at]) + abs(rgb[at + 1] - decoded[at + 1]) + abs(rgb[at + 2] - decoded[at + 2])
            count += 3
    return total / count


files, decoded = library()
with Session(build, root, library=files, profile={"machineModel": "x86_64"}) as s:
    # No external screen yet: nothing to show. The TV is plugged in while the folders show (the clips are
    # short: the picture must be there while Clip A plays).
    if external_picture(s) is not None:
        fail("an external screen before one was connected")
    out = s.automate("screen connect 1920 1080").strip()
    if out != "ok 1":
        fail(f"connecting the screen answered {out!r}")
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A", 30)
    # The folder's screen may still slide in: the row is tapped again until the player screen is there.
    s.tap_until(lambda views: [v for v in views if v.text and v.text.startswith("Clip A")][-1],
                lambda views: any(v.cls == "OVVideoView" for v in views), "the player screen", 20)
    # Grown, the player covers the window (black at its corners) and takes touches: Play is tapped once.
    wait_for(lambda: max(s.screenshot().pixel(10, 10)) < 16 and Session.find(s.dump(), label="Play", all=True),
             "the player to cover the window", 20)
    s.tap(Session.find(s.dump(), label="Play"))

    # The program has made its window on the screen and shows the video in it.
    closest, deadline = None, time.monotonic() + 60
    while True:
        rgb = external_picture(s)
        if rgb is None:
            fail("the external screen went away")
        difference = mean_difference(rgb, decoded)
        closest = difference if closest is None else min(closest, difference)
        if difference <= 4:
            break
        if time.monotonic() > deadline:
            fail(f"the external screen never showed Clip A's picture (closest mean difference {closest:.1f})")

    out = s.automate("screen disconnect").strip()
    if out != "ok":
        fail(f"disconnecting the screen answered {out!r}")
    wait_for(lambda: external_picture(s) is None, "the external screen to go", 10)
    s.stop()

print("ok")
