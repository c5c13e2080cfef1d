#!/usr/bin/env python3
"""The controls over the playing video end to end, against the local media server: the program
started headless on a tablet opens a 90 s clip whose picture moves all the time (the ffmpeg tool's
moving test pattern), starts it with the play button, and then: a tap on the video shows the
controls; play/pause freezes the picture and the elapsed time; skip forwards moves the elapsed time
on by about 30 s; and the controls hide by themselves 5 s after the last touch.

    overlay_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, cut_hls, encode_clip, fail, quote, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
# Long enough that the clip never ends under the test's steps however busy the machine is.
SECONDS = 300


def library():
    """One long clip (made under $TMPDIR by the ffmpeg tool as the demo's clips are made, with its HLS
    cut beside it for a server that converts) and the files read back as the fixture's."""
    with tempfile.TemporaryDirectory(prefix="overlay-media-") as folder:
        path = os.path.join(folder, "Movies", "Long Clip.mp4")
        hls = os.path.join(folder, "HLS", "Long Clip")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        encode_clip(path, "testsrc2=size=1024x576", SECONDS, preset="ultrafast")
        cut_hls(path, hls)
        return read_files(folder, {"Empty Folder/": b""})


def elapsed(views):
    """The elapsed-time label's seconds, when the controls show it."""
    for v in views:
        if v.cls == "Label" and v.text and re.fullmatch(r"\d+:\d\d(:\d\d)?", v.text):
            parts = [int(p) for p in v.text.split(":")]
            total = 0
            for p in parts:
                total = total * 60 + p
            return total
    return None


class Controls:
    """Taps on the controls that show them first when they have hidden (a loaded machine may take
    longer than their 5 s between two steps); remembers when the overlay was last touched."""

    def __init__(self, session):
        self.s = session
        self.touched = time.monotonic()

    def tap(self, point):
        self.s.tap(point)
        self.touched = time.monotonic()

    def up(self):
        """The dump with the controls shown (a tap on the video brings them back)."""
        views = self.s.dump()
        if not Session.find(views, label="Play/Pause", all=True):
            # A tap that lands while the overlay is still fading out is lost; one that came to nothing is made
            # again once the fades are surely over.
            views = self.s.tap_until(lambda v: (512, 300), lambda v: Session.find(v, label="Play/Pause", all=True) and v,
                                     "the controls", 30, again_after=3.0)
            self.touched = time.monotonic()
        return views

    def press(self, label):
        """Presses the control named `label`. The program finds it when the tap comes, so a press is never
        lost to the controls hiding (their 5 s run out on a busy machine) between the look and the tap;
        when they have hidden, they are brought back and the press made again."""
        deadline = time.monotonic() + 30
        while True:
            self.up()
            out = self.s.automate(f'tap "{quote(label)}"', expect_ok=False)
            self.touched = time.monotonic()
            if out.startswith("ok"):
                return
            if time.monotonic() > deadline:
                fail(f"{label} could not be pressed: {out.strip()}")

    def elapsed(self):
        return elapsed(self.up())


def video_area(s):
    """A strip of the picture (the moving pattern's middle), away from the bars."""
    shot = s.screenshot()
    return bytes(b for x in range(200, 824, 8) for b in shot.pixel(x, 300))


with Session(build, root, library=library()) as s:
    s.play_clip("Long Clip")
    # Playing: the picture moves.
    first = video_area(s)
    wait_for(lambda: video_area(s) != first, "the clip to play", 60)

    # A tap on the video shows the controls, with the elapsed time.
    c = Controls(s)
    c.tap((512, 300))
    s.until(lambda views: Session.find(views, label="Play/Pause", all=True), "the controls after a tap", 10)
    wait_for(lambda: c.elapsed() is not None, "the elapsed time", 10)

    # Play/pause freezes the picture and the time (paused, the controls stay up).
    c.press("Play/Pause")
    time.sleep(0.6)
    frozen, at = video_area(s), c.elapsed()
    time.sleep(1.5)
    if video_area(s) != frozen:
        fail("the picture still moves after play/pause")
    if c.elapsed() != at:
        fail(f"the elapsed time moved on while paused: {at} -> {c.elapsed()}")

    # Playing again, skip forwards moves on by about 30 s.
    c.press("Play/Pause")
    wait_for(lambda: video_area(s) != frozen, "playback to resume", 30)
    # The clip plays on while the time is read, the button pressed and the time read again: at most
    # by the real time those steps took (a busy machine may take seconds over them), and a second
    # for the labels' rounding.
    asked = time.monotonic()
    before = c.elapsed()
    c.press("Skip Forwards")
    wait_for(lambda: (c.elapsed() or 0) >= before + 28, "the skip of 30 s", 15)
    after = c.elapsed()
    played = time.monotonic() - asked
    if after > before + 30 + played + 1:
        fail(f"skip forwards went from {before} s to {after} s in {played:.1f} s")

    # Untouched, the controls hide after 5 s.
    wait_for(lambda: not Session.find(s.dump(), label="Play/Pause", all=True), "the controls to hide", 15)
    waited = time.monotonic() - c.touched
    if waited < 4.5:
        fail(f"the controls hid {waited:.1f} s after the last touch")
    s.stop()

print("ok")
