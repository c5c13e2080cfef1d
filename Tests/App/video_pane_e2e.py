#!/usr/bin/env python3
"""The picture pane end to end: the program started headless with the phone profile opens a minute of
colour bars and plays it; "Video" in the item menu brings in the picture pane; its "Brightness"
slider (found by its accessibility label, as other scripts find it) dragged to the right makes the
playing picture brighter on screen, and "Reset Values" brings it back.

    video_pane_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
ROWS = ("Audio", "Subtitles", "Video", "Download")


def label(views, text):
    """The label showing the text (the front-most), or None."""
    hits = Session.find(views, cls="Label", text=text, all=True)
    return hits[-1] if hits else None


def library():
    """A minute of colour bars (made under $TMPDIR by the ffmpeg tool as the demo's clips are made, with
    its HLS cut beside it for a server that converts) and the files read back as the fixture's."""
    files = {"Empty Folder/": b""}
    with tempfile.TemporaryDirectory(prefix="video-pane-media-") as folder:
        path = os.path.join(folder, "Movies", "Bars.mp4")
        hls = os.path.join(folder, "HLS", "Bars")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "smptebars=size=640x360:rate=25:duration=60",
                        "-f", "lavfi", "-i", "sine=f=440:r=48000:d=60",
                        "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "veryfast", "-crf", "32",
                        "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", "aac", "-b:a", "64k", "-shortest",
                        path], check=True)
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", path,
                        "-map", "0:v:0", "-map", "0:a:0", "-c", "copy", "-f", "hls", "-hls_time", "2",
                        "-hls_playlist_type", "vod", "-hls_segment_filename", os.path.join(hls, "seg%03d.ts"),
                        os.path.join(hls, "index.m3u8")], check=True)
        for base, _, names in os.walk(folder):
            for name in names:
                full = os.path.join(base, name)
                with open(full, "rb") as f:
                    files[os.path.relpath(full, folder)] = f.read()
    return files


def bars(views):
    hits = [v for v in views if v.cls == "Label" and v.text and v.text.startswith("Bars")]
    return hits[-1] if hits else None


def slider(views, name):
    hits = Session.find(views, cls="Slider", label=name, all=True)
    return hits[-1] if hits else None


def mean_level(s, video):
    """The mean of the red, green and blue values over three rows across the picture (points)."""
    shot = s.screenshot()
    total, count = 0, 0
    for fraction in (0.3, 0.5, 0.7):
        y = video.y + video.h * fraction
        x = video.x + 2
        while x < video.x + video.w - 2:
            total += sum(shot.pixel(x, y))
            count += 3
            x += 4
    return total / count


with Session(build, root, library=library(), profile={"idiom": "phone"}) as s:
    s.open_server(shows="Movies")
    s.play_from_movies(bars, ROWS)

    # "Video" opens the picture pane; the push is over once its sliders stay put.
    last = {}

    def pane_at_rest(views):
        found = slider(views, "Brightness")
        if not found or not label(views, "Back"):
            return None
        where = (round(found.x), round(found.y))
        same = last.get("at") == where
        last["at"] = where
        return views if same else None
    views = s.tap_until(lambda v: label(v, "Video"), lambda v: slider(v, "Brightness") and v, "the picture pane")
    views = s.until(pane_at_rest, "the picture pane to come to rest", 15)
    for name in ("Contrast", "Exposure"):
        if not slider(views, name):
            fail(f"no {name} slider in the pane")
    video = Session.find(views, cls="OVVideoView")
    # The clip plays: its bars (saturated colours, not the grey still) are on screen before anything
    # is changed.
    def playing():
        shot = s.screenshot()
        y = video.y + video.h * 0.3
        colours = [shot.pixel(video.x + video.w * (i + 0.5) / 7, y) for i in range(7)]
        saturated = sum(1 for c in colours if max(c) - min(c) > 80)
        return saturated >= 4
    wait_for(playing, "the bars to play", 30)
    before = mean_level(s, video)

    bright = slider(views, "Brightness")
    y = bright.y + bright.h / 2
    s.automate(f"swipe {bright.x + bright.w / 2:g} {y:g} {bright.x + bright.w - 4:g} {y:g} 0.4")
    after = wait_for(lambda: (lambda m: m if m > before + 40 else None)(mean_level(s, video)),
                     f"a brighter picture than {before:.0f}", 15)
    keep = os.environ.get("OV_KEEP_RENDERS")
    if keep:
        import shutil
        shutil.copy(s.automate("screenshot").strip().split(" ", 1)[1], os.path.join(keep, "video-pane-e2e.png"))

    # "Reset Values" brings the picture back.
    s.tap(label(s.dump(), "Reset Values"))
    wait_for(lambda: abs(mean_level(s, video) - before) < 12, f"the picture back near {before:.0f} from {after:.0f}", 15)
    s.stop()

print("ok")
