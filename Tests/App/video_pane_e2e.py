#!/usr/bin/env python3
"""The picture pane end to end: the program started headless with the phone profile opens a minute of
colour bars and plays it; "Video" in the item menu brings in the picture pane; its "Brightness"
slider (found by its accessibility label, as other scripts find it) dragged to the right makes the
playing picture brighter on screen, and "Reset Values" brings it back.

    video_pane_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import ITEM_MENU_ROWS, Session, at_rest, cut_hls, encode_clip, fail, front_label, front_label_starting, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def bars(views):
    return front_label_starting(views, "Bars")


def library():
    """A minute of colour bars (made under $TMPDIR by the ffmpeg tool as the demo's clips are made, with
    its HLS cut beside it for a server that converts) and the files read back as the fixture's."""
    with tempfile.TemporaryDirectory(prefix="video-pane-media-") as folder:
        path = os.path.join(folder, "Movies", "Bars.mp4")
        hls = os.path.join(folder, "HLS", "Bars")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        encode_clip(path, "smptebars=size=640x360", 60)
        cut_hls(path, hls)
        return read_files(folder, {"Empty Folder/": b""})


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
    s.play_from_movies(bars, ITEM_MENU_ROWS)

    # "Video" opens the picture pane; the push is over once its sliders stay put.
    pane_at_rest = at_rest(lambda views: slider(views, "Brightness") if front_label(views, "Back") else None)
    views = s.tap_until(lambda v: front_label(v, "Video"), lambda v: slider(v, "Brightness") and v, "the picture pane")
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
    # The picture's size, known once it plays, can move the pane's rows: they are found again at rest.
    views = s.until(at_rest(lambda v: slider(v, "Brightness")), "the picture pane to come to rest", 15)
    video = Session.find(views, cls="OVVideoView")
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
    s.tap(front_label(s.dump(), "Reset Values"))
    wait_for(lambda: abs(mean_level(s, video) - before) < 12, f"the picture back near {before:.0f} from {after:.0f}", 15)
    s.stop()

print("ok")
