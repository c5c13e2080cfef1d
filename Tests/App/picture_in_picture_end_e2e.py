#!/usr/bin/env python3
"""Picture in picture to the end of the round, on the program's desktop window on a virtual X display (Xvfb),
read back from the X server by the ffmpeg tool, once through each video output (the tablet's GL output, and
the layer output of an "x86_64" device). A folder of two clips (a moving test pattern, the second 4 s long)
is played from its first clip; the picture-in-picture button sends it into the floating picture, and
auto-play carries it on to the second clip and past the end of the folder:

- the round over, nothing plays: the floating picture goes with the player screen and the footer (the
  platform's picture in picture ends, its will-stop and did-stop steps in the log file), and where it was
  the window shows the folder, not the last picture nor a black box;
- the browsing screens take touches: a tap on the first clip's row opens its player, whose Play starts it
  in the full player: the server is called for it, its pictures are shown and reach the screen, and
  nothing floats.

The grabs are kept as PNGs in <build>/e2e-shots.

    picture_in_picture_end_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import (DEMO_PREFERENCES, DEMO_SERVER_ARGS, DisplayGrab, Failure, Session, colourful,  # noqa: E402
                      encode_clip, fail, on_each_video_output, item_statistics as playing_statistics, read_files, run_ahead, wait_for)

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)

SCREEN_W, SCREEN_H = 1024, 768
# The first clip leaves room for the steps into picture in picture on a loaded machine; the second is short.
FIRST_SECONDS, SECOND_SECONDS = 20, 4
SHOTS = os.path.join(build, "e2e-shots")


def floating(views):
    found = [v for v in views if v.cls == "PictureInPictureView"]
    return found[-1] if found else None


def first(views):
    return views[0] if views else None


def row(views, name):
    found = [v for v in views if v.cls == "Label" and v.text and v.text.startswith(name)]
    return found[-1] if found else None


def run(display, output, profile, library):
    tag = "pip-end-" + output
    problems = []

    def grab(name):
        return DisplayGrab(display, os.path.join(SHOTS, f"{tag}-{name}.png"), SCREEN_W, SCREEN_H)

    with Session(build, root, library=library, profile=profile, server_args=DEMO_SERVER_ARGS,
                 preferences=DEMO_PREFERENCES, display=display) as s:
        s.play_clip("End A")
        wait_for(lambda: playing_statistics(s)[1].get("pictures-shown", 0) >= 5, f"{output}: End A to play", 30)
        # The controls (a tap on the video away from where Play was), then their picture-in-picture button.
        s.tap_until(lambda views: (200, 150), lambda views: s.find(views, label="Picture in Picture", all=True),
                    "the controls with the picture-in-picture button", 30, again_after=3.0)
        s.tap_until(lambda views: first(s.find(views, label="Picture in Picture", all=True)),
                    lambda views: floating(views), f"{output}: the floating picture", 30, again_after=3.0)
        views = s.until(lambda views: views if not any(v.cls == "OVVideoView" for v in views) and floating(views)
                        and any(v.cls == "OVFooterPlayerContollerView" for v in views) else None,
                        f"{output}: the player screen out of the window, the floating picture and the footer in", 20)
        f = floating(views)
        box = (int(f.x), int(f.y), int(f.w), int(f.h))
        wait_for(lambda: colourful(grab("floating").pixels(box[0] + 8, box[1] + 44, box[2] - 16, box[3] - 52))
                 > 20, f"{output}: the clip in the floating picture", 20)

        # The round runs out: the second clip, then nothing.
        wait_for(lambda: (playing_statistics(s)[0] or "").startswith("End B"), f"{output}: End B to follow", 60)
        wait_for(lambda: playing_statistics(s)[0] is None, f"{output}: the end of the round", 30)
        try:
            s.until(lambda views: not floating(views) and not any(
                v.cls in ("OVVideoView", "OVFooterPlayerContollerView") for v in views)
                and row(views, "End A"), f"{output}: the floating picture, the player and the footer gone", 15)
        except Failure as failure:
            problems.append(f"after the end of the round: {failure}")

        # Did-stop comes once the platform's transition is over.
        for step in ("] Will stop", "] Did stop"):
            try:
                wait_for(lambda: step in s.console(), f"{output}: {step[2:]!r} in the log file", 10)
            except Failure:
                problems.append(f"{step[2:]!r} is not in the log file after the end of the round")

        def clear_where_it_was():
            # Neither the clip's colours nor a black box where the picture floated: the folder's own look.
            points = grab("ended").pixels(box[0] + 8, box[1] + 8, box[2] - 16, box[3] - 16, 6)
            left = colourful(points) + sum(1 for p in points if max(p) < 12)
            return left < len(points) // 20
        try:
            wait_for(clear_where_it_was, f"{output}: the window clear where the floating picture was", 10)
        except Failure:
            problems.append(f"the floating picture's place keeps a picture or a black box after the end; see "
                            f"{tag}-ended.png")

        # The browsing screens take touches, and the file opened next plays in the full player.
        calls = len(s.server_lines("call: "))
        try:
            s.tap_until(lambda views: row(views, "End A") if not s.find(views, label="Play", all=True) else None,
                        lambda views: [v for v in s.find(views, label="Play", all=True)
                                       if abs(v.w - 470) < 1 and abs(v.center[0] - 512) < 1],
                        f"{output}: End A's player with its play button at rest", 30, again_after=3.0)
            s.tap_until(lambda views: s.find(views, label="Play"),
                        lambda views: not s.find(views, label="Play", all=True),
                        f"{output}: the initial play screen to go", 15)
            wait_for(lambda: len(s.server_lines("call: ")) > calls, f"{output}: the server's call for End A", 30)
            wait_for(lambda: (playing_statistics(s)[0] or "").startswith("End A")
                     and playing_statistics(s)[1].get("pictures-shown", 0) >= 25,
                     f"{output}: End A's pictures shown", 30)
            views = s.dump()
            if floating(views):
                problems.append(f"the file opened next went into a floating picture: {floating(views)}")
            if not any(v.cls == "OVVideoView" and v.w == SCREEN_W for v in views):
                problems.append("the file opened next is not in the full player")
            # The picture's middle, away from the controls over its top and bottom.
            wait_for(lambda: colourful(grab("next").pixels(100, 250, 824, 268)) > 1000,
                     f"{output}: End A's picture in the full player", 20)
        except Failure as failure:
            problems.append(f"after the end of the round: {failure}; see {tag}-next.png")
        if problems:
            fail(f"{output} output (pictures in {SHOTS}):\n  " + "\n  ".join(problems))
        s.stop()


run_ahead()
with tempfile.TemporaryDirectory(prefix="pip-end-") as folder:
    movies = os.path.join(folder, "Movies")
    os.makedirs(movies)
    encode_clip(os.path.join(movies, "End A.mp4"), "testsrc2=size=640x360", FIRST_SECONDS)
    encode_clip(os.path.join(movies, "End B.mp4"), "testsrc2=size=640x360", SECOND_SECONDS)
    library = read_files(folder, {"Empty Folder/": b""})
on_each_video_output(f"{SCREEN_W}x{SCREEN_H}x24",
                     lambda display, output, profile: run(display, output, profile, library),
                     {"idiom": "tablet", "pictureInPictureSupported": True, "screenScale": 1.0})
