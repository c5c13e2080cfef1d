#!/usr/bin/env python3
"""The tablet's options popover end to end, against the local media server: the program started
headless on a tablet plays Clip A (the demo's colour bars, two minutes long); the controls' settings button opens the options
popover with its four tabs over the playing picture; in the Video tab, Brightness dragged to the
right makes the picture beside the popover brighter at once; in the item tab, Force Conversion
turned on restarts playback through the server's "initPlayback" (the server prints every call it
answers).

    options_popover_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, cut_hls, encode_clip, fail, near, read_files, wait_for  # noqa: E402
from videoshots import VIDEO_H, VIDEO_TOP, VIDEO_W, first_frame, screenshots, wait_for_clip_a  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
ITEM_TAB, AUDIO_TAB, SUBTITLES_TAB, VIDEO_TAB = range(4)
SECONDS = 120
PANEL = (0x22, 0x22, 0x24)  # the popover's background (Resources/stylesheet.vss)


def library():
    """Clip A as the demo makes it (the still colour bars), but long enough to stay on screen through
    the run, with its HLS cut beside it for the server's conversion; made under $TMPDIR and read back
    as the fixture's files; and its picture as the ffmpeg tool decodes it."""
    with tempfile.TemporaryDirectory(prefix="options-media-") as folder:
        path = os.path.join(folder, "Movies", "Clip A.mp4")
        hls = os.path.join(folder, "HLS", "Clip A")
        os.makedirs(os.path.dirname(path))
        os.makedirs(hls)
        encode_clip(path, f"smptebars=size={VIDEO_W}x{VIDEO_H}", SECONDS, crf=None)
        cut_hls(path, hls)
        return read_files(folder, {"Empty Folder/": b""}), first_frame(path)


def label(views, text):
    hits = Session.find(views, cls="Label", text=text, all=True)
    return hits[-1] if hits else None


def tabs(views):
    """The popover's tab control, when it shows."""
    hits = Session.find(views, cls="SegmentedControl", all=True)
    return hits[-1] if hits else None


def segment(control, index):
    """The middle of a tab (four of equal width)."""
    return (control.x + control.w * (index + 0.5) / 4, control.y + control.h / 2)


def in_row(views, title, cls_suffix):
    """The control (a class ending in cls_suffix) on the row titled `title`, when both show."""
    row = label(views, title)
    if not row:
        return None
    middle = row.y + row.h / 2
    hits = [v for v in views if v.cls.endswith(cls_suffix) and v.y <= middle <= v.y + v.h and v.x > row.x]
    return hits[-1] if hits else None


def picture_mean(shot, right):
    """The mean of the three channels over the video area left of `right` (clear of the popover) and
    between the controls' bars (clear of their shades, which come and go)."""
    total = count = 0
    for y in range(VIDEO_TOP + 120, VIDEO_TOP + 456, 8):
        for x in range(8, int(right), 8):
            total += sum(shot.pixel(x, y))
            count += 3
    return total / count


def decoded_mean(decoded, right):
    total = count = 0
    for y in range(120, 456, 8):
        for x in range(8, int(right), 8):
            at = (y * VIDEO_W + x) * 3
            total += decoded[at] + decoded[at + 1] + decoded[at + 2]
            count += 3
    return total / count


def calls(s, method):
    """How many times the server has answered `method`."""
    text = open(os.path.join(s.folder, "server.log"), errors="replace").read()
    return len(re.findall(r"^call: " + re.escape(method) + "$", text, re.M))


files, decoded = library()
with Session(build, root, library=files) as s:
    s.open_server(shows="Movies")
    s.tap_until(lambda v: label(v, "Movies"), lambda v: [x for x in v if x.text and x.text.startswith("Clip A")],
                "the folder Movies")
    row = [v for v in s.dump() if v.text and v.text.startswith("Clip A")][-1]
    s.tap_until(lambda v: row if not Session.find(v, label="Play", all=True) else None,
                lambda v: Session.find(v, label="Play", all=True), "the player with its play button", 30)
    # The play button takes touches once the player has grown to its place.
    s.until(lambda views: [v for v in Session.find(views, label="Play", all=True)
                           if abs(v.w - 470) < 1 and abs(v.center[0] - 512) < 1], "the play button at rest", 15)
    s.tap_until(lambda v: Session.find(v, label="Play"), lambda v: not Session.find(v, label="Play", all=True),
                "the initial play screen to go", 15)
    wait_for_clip_a(s, decoded)

    # The controls' settings button opens the options popover (a tap on the video shows the controls;
    # a tap while they fade in may be lost, so the button is tapped again when nothing came of it).
    views = None
    for attempt in range(3):
        views = s.dump()
        if not Session.find(views, label="Settings", all=True):
            s.tap((512, 300))
            views = s.until(lambda v: Session.find(v, label="Settings", all=True) and v, "the controls", 10)
        s.tap(Session.find(views, label="Settings"))
        try:
            views = s.until(lambda v: tabs(v) and v, "the options popover", 3)
            break
        except Exception:
            if attempt == 2:
                raise
    control = tabs(views)
    box = Session.find(views, cls="PopoverView")
    popover_left = box.x
    if not (abs(box.w - 320) < 1 and abs(box.h - 480) < 1):
        fail(f"the popover is not 320 x 480: {box!r}")
    if not (box.x < control.x and control.y - box.y < 20 and control.w > 250):
        fail(f"the popover's tabs are not at its top: {control!r} in {box!r}")
    # Taps reach the popover once it has faded in (a tap meanwhile counts as one outside it, which
    # closes it): its panel shows its own colour left of the bar's title then.
    wait_for(lambda: near(s.screenshot().pixel(box.x + 4, box.y + 60), PANEL, 3), "the popover to fade in", 10)
    # A tab shows once its push has settled; the bar's title names the tab's pane.
    s.tap_until(lambda v: tabs(v) and segment(tabs(v), VIDEO_TAB),
                lambda v: in_row(v, "Brightness", "Slider"), "the Video tab's brightness slider", 20)
    views = s.until(lambda v: in_row(v, "Brightness", "Slider") and v, "the Video tab", 10)
    before = picture_mean(screenshots(s, "screenshot")[0], popover_left)
    reference = decoded_mean(decoded, popover_left)
    if abs(before - reference) > 12:
        fail(f"before the change the picture's mean is {before:.1f}, the decoded frame's {reference:.1f}")

    # Brightness dragged from its middle (neutral) to its right end: the picture brightens at once.
    slider = in_row(views, "Brightness", "Slider")
    y = slider.y + slider.h / 2
    s.automate(f"swipe {slider.x + slider.w / 2:.0f} {y:.0f} {slider.x + slider.w - 2:.0f} {y:.0f} 0.4")
    brighter = [None]

    def brightened():
        brighter[0] = picture_mean(screenshots(s, "screenshot")[0], popover_left)
        return brighter[0] > before + 30
    wait_for(brightened, f"the picture to brighten (from {before:.1f})", 10)

    # The item tab's Force Conversion restarts playback through the server's conversion.
    started = calls(s, "initPlayback")
    s.tap_until(lambda v: tabs(v) and segment(tabs(v), ITEM_TAB),
                lambda v: in_row(v, "Force Conversion", "Switch"), "the item tab's Force Conversion switch", 20)
    views = s.until(lambda v: in_row(v, "Force Conversion", "Switch") and v, "the item tab", 10)
    switch = in_row(views, "Force Conversion", "Switch")
    s.tap(switch)
    wait_for(lambda: calls(s, "initPlayback") > started, "playback to restart through \"initPlayback\"", 30)
    s.stop()

print("ok")
