#!/usr/bin/env python3
"""The player screen end to end, against the local media server on a library of short real videos
(scripts/make-demo-media, made by the ffmpeg tool): the program started headless on a tablet opens
Movies, a tap on Clip A grows the player out of its row, the play button starts it and the window
shows the very picture the ffmpeg tool decodes from the file; the queue moves on to Clip B; at the
end of the queue the screen closes and the folder shows again.

    player_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, near, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
VIDEO_W, VIDEO_H = 1024, 576          # the demo videos; they fit the 1024x768 window's width
VIDEO_TOP = (768 - VIDEO_H) // 2
CLIP_B = (0x2F, 0x6F, 0xBF)           # Clip B is one plain colour


def library():
    """The demo videos, made into a folder under $TMPDIR and read back as the fixture's files."""
    files = {"Empty Folder/": b""}
    with tempfile.TemporaryDirectory(prefix="player-media-") as folder:
        subprocess.run([os.path.join(root, "scripts", "make-demo-media"), folder], check=True)
        for base, _, names in os.walk(folder):
            for name in names:
                full = os.path.join(base, name)
                with open(full, "rb") as f:
                    files[os.path.relpath(full, folder)] = f.read()
        # The picture the window must show, as the ffmpeg tool decodes it (every frame is the same).
        decoded = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i",
                                  os.path.join(folder, "Movies", "Clip A.mp4"), "-frames:v", "1",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    if len(decoded) != VIDEO_W * VIDEO_H * 3:
        fail(f"the decoded frame has {len(decoded)} bytes")
    return files, decoded


class Shot:
    """A screenshot as 1024x768 points of RGB, read by the ffmpeg tool (each point the mean of its
    pixels), which is quick enough to keep up with a playing clip."""

    def __init__(self, path):
        self.rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-vf",
                                   "scale=1024:768:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                  check=True, capture_output=True).stdout
        if len(self.rgb) != 1024 * 768 * 3:
            fail(f"the screenshot {path} reads as {len(self.rgb)} bytes")

    def pixel(self, x, y):
        at = (int(y) * 1024 + int(x)) * 3
        return tuple(self.rgb[at:at + 3])


def mean_difference(shot, decoded, step=2):
    """The mean absolute difference per channel between the window's video area and the decoded frame,
    over every `step`-th point both ways."""
    total = count = 0
    for y in range(0, VIDEO_H, step):
        row = (VIDEO_TOP + y) * 1024 * 3
        ref = y * VIDEO_W * 3
        for x in range(0, VIDEO_W * 3, 3 * step):
            total += abs(shot.rgb[row + x] - decoded[ref + x]) + abs(shot.rgb[row + x + 1] - decoded[ref + x + 1]) \
                + abs(shot.rgb[row + x + 2] - decoded[ref + x + 2])
            count += 3
    return total / count


def screenshots(session, *commands):
    """Runs the commands (screenshots among them) in one go; the pictures in order."""
    out = session.automate(*commands)
    return [Shot(line.split(" ", 1)[1]) for line in out.splitlines() if line.startswith("ok /")]


def likeness(shot, other):
    """The share of a coarse grid of the window where two pictures agree."""
    same = total = 0
    for y in range(20, 768, 40):
        for x in range(20, 1024, 40):
            total += 1
            same += near(shot.pixel(x, y), other.pixel(x, y), 8)
    return same / total


files, decoded = library()
with Session(build, root, library=files) as s:
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A", 30)
    rows = [v for v in s.dump() if v.text and v.text.startswith("Clip A")]
    if not rows:
        fail("no row of Clip A")
    row = rows[-1]

    # The tap opens the player out of the row: the first pictures show it growing.
    shots = screenshots(s, f"tap {row.center[0]:g} {row.center[1]:g}", "screenshot", "screenshot", "screenshot")
    if len(shots) != 3:
        fail(f"{len(shots)} screenshots")
    # A tap that came while the folder's screen was still sliding in took no touch: the player
    # screen never came, so the row is tapped once more (at rest by now).
    deadline = time.time() + 5
    while not any(v.cls == "OVVideoView" for v in s.dump()) and time.time() < deadline:
        time.sleep(0.05)
    if not any(v.cls == "OVVideoView" for v in s.dump()):
        s.tap(row)
    # Grown, the player covers the window: black above and below the item's still.
    grown = [None]

    def settled():
        grown[0] = screenshots(s, "screenshot")[0]
        return max(grown[0].pixel(10, 10)) < 16 and max(grown[0].pixel(1010, 690)) < 16
    wait_for(settled, "the player to cover the window", 10)
    if not Session.find(s.dump(), label="Play", all=True):
        fail("no play button on the opened player")
    if likeness(shots[0], grown[0]) > 0.7:
        fail(f"the first picture after the tap is already {likeness(shots[0], grown[0]):.0%} the grown player")

    # The play button starts Clip A; the window shows the picture the ffmpeg tool decodes.
    s.tap(Session.find(s.dump(), label="Play"))
    closest, deadline = None, time.time() + 60
    while True:
        difference = mean_difference(screenshots(s, "screenshot")[0], decoded)
        closest = difference if closest is None else min(closest, difference)
        if difference <= 3:
            break
        if time.time() > deadline:
            fail(f"the window never showed Clip A's picture (closest mean difference {closest:.1f})")

    # The queue moves on to Clip B.
    wait_for(lambda: near(screenshots(s, "screenshot")[0].pixel(512, 384), CLIP_B, 6), "Clip B's picture", 60)

    # After the last item the screen closes and the folder shows again.
    wait_for(lambda: not Session.find(s.dump(), cls="OVContentView", all=True), "the player to close", 60)
    s.wait("Clip A", 10)
    s.stop()

print("ok")
