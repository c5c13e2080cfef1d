#!/usr/bin/env python3
"""The player waiting for data, end to end: the program started headless on a tablet plays a flat light-grey
clip that fills the window, as HLS in 2 s segments, from a media server that sends the third segment half and
then holds it (--hold-segment 2). The player runs dry there and shows "Loading…" at the window's right on its
panel: within the indicator, in the room beside the text, the picture is darkened by the panel (with no look
of its own the panel drew nothing, and the picture showed there untouched).

    buffering_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Picture, Session, cut_hls, encode_clip, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
GREY = 0xb4
LOADING = "Loading\u2026"


def library():
    """The grey clip (made under $TMPDIR by the ffmpeg tool) with its HLS cut beside it, read back as the
    fixture's files."""
    with tempfile.TemporaryDirectory(prefix="buffering-media-") as folder:
        path = os.path.join(folder, "Movies", "Grey Clip.mp4")
        hls = os.path.join(folder, "HLS", "Grey Clip")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        encode_clip(path, f"color=c=0x{GREY:02x}{GREY:02x}{GREY:02x}:size=1024x768", 30, preset="ultrafast")
        cut_hls(path, hls)
        return read_files(folder, {})


with Session(build, root, library=library(), server_args=("--hold-segment", "2")) as s:
    s.play_clip("Grey Clip")
    wait_for(lambda: any("/seg002.ts" in line for line in s.server_lines("fetch: ")), "the held segment to be asked for",
             60)
    label = s.until(lambda views: Session.find(views, cls="Label", text=LOADING, all=True), "Loading… while the player waits",
                    60)[-1]
    window = s.dump()[0]
    shot = Picture(s.keep("buffering.png"))
    shot.scale = shot.width / window.w
    if not Session.find(s.dump(), cls="Label", text=LOADING, all=True):
        fail("the player stopped waiting before the picture was taken")
    # The label fills the indicator; the text keeps 10 points from its sides.
    y = label.y + label.h / 2
    picture = shot.pixel(label.x - 12, y)
    if max(abs(c - GREY) for c in picture) > 24:
        fail(f"beside the indicator the picture is {picture}, not the clip's grey")
    for x in (label.x + 3, label.x + 5, label.x + label.w - 5):
        panel = shot.pixel(x, y)
        if max(panel) > max(picture) - 25:
            fail(f"at ({x:g}, {y:g}) in the indicator {panel}: no panel over the picture's {picture}")
    s.stop()

print("ok")
