#!/usr/bin/env python3
"""The item pane end to end on a phone: the program started headless with the phone profile opens
Movies and Clip A; the information button of the file name's row in the menu (beside the item's
overview) opens the item pane
under a title bar (Force Conversion with its note, the conversion status, "Conversion Quality",
"Passthrough Settings" and the video and audio track details); its Force Conversion switch, found
by its name, turns on and the status row then says both tracks will be converted.

    item_pane_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Session, fail, front_label, front_label_starting  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def clip_a(views):
    return front_label_starting(views, "Clip A")


def library():
    """The default library with a real Clip A (H.264 and AAC, made by the ffmpeg tool): the server describes
    files as they are, and the pane's tracks are Clip A's."""
    files = dict(DEFAULT_LIBRARY)
    with tempfile.TemporaryDirectory(prefix="item-pane-media-") as folder:
        path = os.path.join(folder, "Clip A.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=320x180:rate=25:duration=4", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=4",
                        "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", path], check=True)
        with open(path, "rb") as f:
            files["Movies/Clip A.mp4"] = f.read()
    return files


def info_button(views):
    """The information button of the file name's row in the menu (at its right, above "Audio"), or None."""
    name, audio = clip_a(views), front_label(views, "Audio")
    if not name or not audio or not Session.find(views, cls="OVVideoView", all=True):
        return None
    hits = [v for v in views if v.cls == "Button" and v.x > views[0].w / 2 and name.y <= v.y < audio.y]
    return hits[-1] if hits else None


def switch(views):
    hits = [v for v in views if v.label == "Force Conversion"]
    return hits[-1] if hits else None


with Session(build, root, library=library(), profile={"idiom": "phone"}) as s:
    keep = os.environ.get("OV_KEEP_RENDERS")
    s.open_server(shows="Movies")
    s.tap_until(lambda v: front_label(v, "Movies"), clip_a, "the folder Movies")
    s.tap_until(lambda v: clip_a(v) if not Session.find(v, cls="OVVideoView", all=True) else None,
                lambda v: Session.find(v, cls="OVVideoView", all=True), "the player screen")
    s.until(lambda v: front_label(v, "Download") and info_button(v), "the menu with the file name's information button", 30)

    def opened(views):
        # The push has ended once the menu's other rows have faded out of the window: the pane
        # takes touches from then on.
        if any(front_label(views, t) for t in ("Audio", "Subtitles", "Video", "Download")):
            return None
        return views if front_label(views, "Force Conversion") and front_label(views, "Back") and switch(views) else None

    views = s.tap_until(info_button, opened, "the item pane")
    for text in ("Force Conversion", "Enable if encountering playback issues.", "Conversion Quality",
                 "Passthrough Settings"):
        if not front_label(views, text):
            fail(f"the item pane shows no {text!r}")
    if not (front_label(views, "Force Conversion").y > front_label(views, "Back").y):
        fail("the item pane is not under its title bar")
    if front_label(views, "Show Track Details..."):
        fail("a phone shows the track details at once")

    # The status row follows the switch at once, so a tap that took shows before any second one.
    views = s.tap_until(switch, lambda v: front_label(v, "Both tracks will be converted") and v,
                        "the status after Force Conversion", 10, again_after=2.0)
    if keep:
        import shutil
        shutil.copy(s.automate("screenshot").strip().split(" ", 1)[1], os.path.join(keep, "item-pane-e2e.png"))
    s.stop()

print("ok")
