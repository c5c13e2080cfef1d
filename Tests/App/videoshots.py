"""What the end-to-end runs of the player share: the demo videos as a fixture library, and the window's
screenshots read as RGB points to compare with the ffmpeg tool's decode of a clip."""
import os
import subprocess
import tempfile
import time

from endtoend import fail, make_demo_media, near, read_files

VIDEO_W, VIDEO_H = 1024, 576          # the demo videos; they fit the 1024x768 window's width
VIDEO_TOP = (768 - VIDEO_H) // 2
CLIP_B = (0x2F, 0x6F, 0xBF)           # Clip B is one plain colour


# The demo videos these runs play: Movies holds only Clip A and Clip B (and its Nested folder), so that a
# queue started on Clip A ends after Clip B.
PLAYED = ("Movies/Clip A.mp4", "Movies/Clip B.mkv", "Movies/Nested/Deep Clip.mp4", "Series/Episode 1.mp4",
          "Series/Episode 2.mp4")


def demo_library(build, root):
    """The demo videos (scripts/make-demo-media) these runs play, made into a folder under $TMPDIR and read
    back as the fixture's files, and Clip A's picture as the ffmpeg tool decodes it (every frame is the same)."""
    with tempfile.TemporaryDirectory(prefix="player-media-") as folder:
        make_demo_media(build, root, folder)
        files = read_files(folder, {"Empty Folder/": b""}, keep=lambda relative: relative in PLAYED)
        return files, first_frame(os.path.join(folder, "Movies", "Clip A.mp4"))


def first_frame(path):
    """A demo video's first picture as the ffmpeg tool decodes it, as RGB bytes."""
    decoded = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    if len(decoded) != VIDEO_W * VIDEO_H * 3:
        fail(f"the decoded frame has {len(decoded)} bytes")
    return decoded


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


def wait_for_clip_a(session, decoded, seconds=60):
    """Until the window shows Clip A's picture as the ffmpeg tool decodes it (mean difference at most 3)."""
    closest, deadline = None, time.monotonic() + seconds
    while True:
        difference = mean_difference(screenshots(session, "screenshot")[0], decoded)
        closest = difference if closest is None else min(closest, difference)
        if difference <= 3:
            return
        if time.monotonic() > deadline:
            fail(f"the window never showed Clip A's picture (closest mean difference {closest:.1f})")
