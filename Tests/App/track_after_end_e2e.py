#!/usr/bin/env python3
"""Another sound track chosen after the end, end to end: the program started headless on a tablet
plays "Two Languages.mkv" (twenty seconds of a moving test picture with an English and a German sound
track, made under $TMPDIR by the ffmpeg tool) with the Audio tab of the options popover open, which holds
the player at the end of the file. Once the file has played to its end, German is chosen: playback starts
again from the file's beginning (a finished file starts over), the player shows that picture, not the
blurred still, and stays paused there; Play then plays on.

    track_after_end_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, ffmpeg, front_label, near, quote, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
NAME = "Two Languages.mkv"
SECONDS = 20
PANEL = (0x22, 0x22, 0x24)  # the popover's background (Resources/stylesheet.vss)


def library():
    with tempfile.TemporaryDirectory(prefix="track-after-end-") as folder:
        path = os.path.join(folder, "Movies", NAME)
        os.makedirs(os.path.dirname(path))
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=25:duration={SECONDS}",
               "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={SECONDS}",
               "-f", "lavfi", "-i", f"sine=f=660:r=48000:d={SECONDS}",
               "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "veryfast",
               "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "2", "-b:a", "64k",
               "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger", path)
        return read_files(folder, {"Empty Folder/": b""})


def pictures(s):
    """Pictures the item playing now has shown; None while nothing plays."""
    reply = s.automate("statistics", expect_ok=False).splitlines()
    if not reply or not reply[0].startswith('"' + NAME):
        return None
    m = re.search(r"\bpictures-shown=([0-9]+)", reply[0])
    return int(m.group(1)) if m else None


def starts(s):
    """Playbacks the server has started for the program (a restart asks again)."""
    return len([c for c in s.server_lines("call: ") if c in ("initPlayback", "mapItem")])


def tabs(views):
    """The options popover's tab control, when the popover shows (the browse screens under the player have
    tab controls of their own)."""
    boxes = Session.find(views, cls="PopoverView", all=True)
    if not boxes:
        return None
    box = boxes[-1]
    hits = [v for v in Session.find(views, cls="SegmentedControl", all=True)
            if box.x <= v.x and v.x + v.w <= box.x + box.w + 1 and box.y <= v.y <= box.y + box.h]
    return hits[-1] if hits else None


def controls(s):
    """The dump with the controls shown (a tap on the picture brings them; one lost while they fade is
    made again)."""
    return s.tap_until(lambda v: None if Session.find(v, label="Settings", all=True) else (512, 300),
                       lambda v: Session.find(v, label="Settings", all=True) and v, "the controls", 30, again_after=3.0)


with Session(build, root, library=library()) as s:
    s.play_clip("Two Languages")
    # The options popover's Audio tab; the popover holds the player at the end of the file instead of closing.
    views = None
    deadline = time.monotonic() + 60
    while not (views and front_label(views, "German (Stereo)")):
        if time.monotonic() > deadline:
            fail("the Audio tab of the options popover did not show")
        views = s.dump()
        if not tabs(views):
            views = controls(s)
            s.tap(Session.find(views, label="Settings"))
            views = s.until(lambda v: v if tabs(v) else None, "the options popover", 10)
        # A tap while the popover fades in counts as one outside it (which closes it): its panel shows its own
        # colour left of the bar's title once it has faded in.
        box = Session.find(views, cls="PopoverView")
        wait_for(lambda: near(s.screenshot().pixel(box.x + 4, box.y + 60), PANEL, 3), "the popover to fade in", 10)
        s.tap((tabs(views).x + tabs(views).w * 1.5 / 4, tabs(views).y + tabs(views).h / 2))
        try:
            views = s.until(lambda v: v if front_label(v, "German (Stereo)") else None, "the Audio tab", 3)
        except Exception:
            views = None
    wait_for(lambda: f'Played "{NAME}"' in s.console(), "the file to play to its end", 60)
    if not (pictures(s) or 0) > 0:
        fail("no picture shown while the file played")

    before = starts(s)
    s.tap_until(lambda v: front_label(v, "German (Stereo)"), lambda v: starts(s) > before and v,
                "playback to start again with German", 30, again_after=3.0)
    # The file starts over: its first picture shows, and it waits there for Play.
    wait_for(lambda: (pictures(s) or 0) >= 1, "a picture of the restarted file", 30)
    s.automate("settle 10", expect_ok=False)
    keep = os.environ.get("OV_KEEP_RENDERS")
    if keep:
        import shutil
        shutil.copy(s.automate("screenshot").strip().split(" ", 1)[1], os.path.join(keep, "track-after-end-e2e.png"))

    # Play plays on: the popover goes with a tap beside it, the controls come with a tap on the picture.
    s.tap_until(lambda v: (200, 300) if tabs(v) else None, lambda v: not tabs(v), "the popover to close")
    shown = pictures(s) or 0

    def press_play():
        controls(s)
        return s.automate(f'tap "{quote("Play/Pause")}"', expect_ok=False).startswith("ok")
    wait_for(press_play, "Play pressed", 30)
    wait_for(lambda: (pictures(s) or 0) >= shown + 25, "the restarted file to play on", 30)
    s.stop()

print("ok")
