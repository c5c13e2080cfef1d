#!/usr/bin/env python3
"""Subtitles on screen end to end: the program started headless with the phone profile plays Clip A, a
dark minute with a German and a French text track whose cues differ (made under $TMPDIR by the ffmpeg
tool, its HLS and each track converted to WebVTT beside it, where the server finds what it lists and
serves). It plays converted. In "Subtitles" of the item menu, French restarts playback with its cue over
the picture; "No Subtitles" restarts it without a cue; German restarts it with the German cue. Each is checked on what is drawn: the
cue's text in the subtitle view and white pixels in the band along the bottom of the video area.

    subtitle_cues_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import ITEM_MENU_ROWS, Session, at_rest, cut_hls, fail, ffmpeg, front_label, front_label_starting, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
# One cue over the whole clip in each language, so that whenever a track shows, its text is known.
CUES = {"ger": "Guten Abend", "fre": "Bonsoir"}


def clip(views):
    return front_label_starting(views, "Clip A")


def library():
    files = {"Empty Folder/": b""}
    with tempfile.TemporaryDirectory(prefix="subtitle-cues-media-") as folder:
        path = os.path.join(folder, "Movies", "Clip A.mp4")
        hls = os.path.join(folder, "HLS", "Clip A")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        for code, text in CUES.items():
            with open(os.path.join(folder, code + ".srt"), "w") as f:
                f.write(f"1\n00:00:00,000 --> 00:01:00,000\n{text}\n\n")
        ffmpeg("-f", "lavfi", "-i", "color=c=0x202020:size=320x180:rate=25:duration=60",
               "-f", "lavfi", "-i", "sine=f=440:r=48000:d=60",
               "-i", os.path.join(folder, "ger.srt"), "-i", os.path.join(folder, "fre.srt"),
               "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset", "veryfast",
               "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", "aac", "-b:a", "64k", "-c:s", "mov_text",
               "-metadata:s:s:0", "language=ger", "-metadata:s:s:1", "language=fre", path)
        cut_hls(path, hls)
        ffmpeg("-i", path, "-map", "0:2", os.path.join(hls, "subtitles-2.ger.vtt"))
        ffmpeg("-i", path, "-map", "0:3", os.path.join(hls, "subtitles-3.fre.vtt"))
        return read_files(folder, files, keep=lambda relative: not relative.endswith(".srt"))


def plays(s):
    """How many converted playbacks the server has started (the cues come with the HLS then)."""
    text = open(os.path.join(s.folder, "server.log"), errors="replace").read()
    return len(re.findall(r"^call: initPlayback$", text, re.M))


def cue_pixels(s, video):
    """White pixels (less the antialiased edges) in the band along the bottom of the video area."""
    shot = s.screenshot()
    count = 0
    y = video.y + video.h - 40
    while y < video.y + video.h - 1:
        x = video.x + 1
        while x < video.x + video.w - 1:
            if min(shot.pixel(x, y)) > 180:
                count += 1
            x += 1
        y += 1
    return count


def shown_cues(views, video):
    """Texts of the labels over the video area's cue band (the subtitle view's)."""
    return [v.text for v in views if v.cls == "Label" and v.text and v.y >= video.y + video.h - 60
            and v.y + v.h <= video.y + video.h + 1 and v.x >= video.x - 1 and v.x + v.w <= video.x + video.w + 1]


with Session(build, root, library=library(), profile={"idiom": "phone"}) as s:
    s.open_server(shows="Movies")
    s.play_from_movies(clip, ITEM_MENU_ROWS)

    # "Subtitles" opens the pane; the push is over once its rows stay put.
    pane_at_rest = at_rest(lambda views: front_label(views, "No Subtitles") if front_label(views, "German (embedded)")
                           and front_label(views, "French (embedded)") else None)
    s.tap_until(lambda v: front_label(v, "Subtitles"), lambda v: front_label(v, "No Subtitles") and v, "the subtitles pane")
    views = s.until(pane_at_rest, "the subtitles pane to come to rest", 15)
    video = Session.find(views, cls="OVVideoView")
    keep = os.environ.get("OV_KEEP_RENDERS")

    def choose(row, cue, shot_name):
        started = plays(s)
        # The player screen may still be settling its layout after the push (an animation that
        # takes no touch while the rows already stand where they end): a lost tap is tapped again.
        deadline = time.monotonic() + 30
        while plays(s) <= started:
            if time.monotonic() > deadline:
                fail(f"timed out waiting for playback to restart for {row!r}")
            s.tap(front_label(s.dump(), row))
            tapped = time.monotonic()
            while plays(s) <= started and time.monotonic() - tapped < 3:
                time.sleep(0.05)
        if cue:
            s.until(lambda v: cue in shown_cues(v, video), f"the cue {cue!r} over the picture", 30)
            wait_for(lambda: cue_pixels(s, video) > 40, f"the cue {cue!r} drawn in the cue band", 15)
        else:
            # The earlier cue goes with the earlier playback; the restarted one runs for a while
            # without drawing a cue.
            s.until(lambda v: not shown_cues(v, video), "the earlier cue to go", 30)
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                views = s.dump()
                if shown_cues(views, video):
                    fail(f"a cue shows after {row!r}: {shown_cues(views, video)}")
                if cue_pixels(s, video):
                    fail(f"pixels of a cue in the band after {row!r}")
                time.sleep(0.2)
        others = [c for c in CUES.values() if c != cue]
        if any(c in shown_cues(s.dump(), video) for c in others):
            fail(f"another language's cue shows after {row!r}")
        if keep:
            import shutil
            shutil.copy(s.automate("screenshot").strip().split(" ", 1)[1], os.path.join(keep, shot_name))

    choose("French (embedded)", CUES["fre"], "subtitle-cues-e2e-french.png")
    choose("No Subtitles", None, "subtitle-cues-e2e-none.png")
    choose("German (embedded)", CUES["ger"], "subtitle-cues-e2e-german.png")
    s.stop()

print("ok")
