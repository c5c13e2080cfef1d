#!/usr/bin/env python3
"""Picture in picture with a turned clip, on the program's desktop window on a virtual X display (Xvfb),
read back from the X server by the ffmpeg tool, once through each video output (the tablet's GL output,
and the layer output of an "x86_64" device). A phone's portrait clip (stored 640x360 on its side, stood
up by its display matrix, as scripts/make-demo-media makes the demo's Phone Clip) is followed in the
folder by a wide clip of another kind (a .mkv, played as a conversion: the next file gets a platform
player of its own).

- the picture-in-picture button tapped in the clip's first seconds: the player screen leaves the
  window and the floating picture is upright, at the clip's own (portrait) shape, and shows the clip as
  the ffmpeg tool decodes it (turned), not a black box nor the picture lying on its side;
- the clip ends: the wide clip plays on in the floating picture, which takes its shape, and the
  pictures it shows are counted as shown;
- Restore: the full player shows the wide clip, the file that plays, and plays on;
- picture in picture again, then its Close control: the floating picture and the player go, nothing
  plays, and the window shows the folder where the picture was.

The clips are four coloured quarters, each clip its own colours, so that a turn, a mirror, a squeeze
or the other clip's picture all read as wrong. The grabs are kept as PNGs in <build>/e2e-shots.

    picture_in_picture_turned_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import (DisplayGrab, Failure, cut_hls, display_rotation, display_session, each_video_output, fail,  # noqa: E402
                      ffmpeg, item_statistics as statistics, on_virtual_display, read_files, run_ahead, wait_for)

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

SCREEN_W, SCREEN_H = 1024, 768
PHONE_SECONDS, WIDE_SECONDS = 12, 150
SAME = 30            # mean difference per channel below which a picture is the clip's
SHOTS = os.path.join(build, "e2e-shots")
PHONE = ("red", "lime", "blue", "white")
WIDE = ((255, 0, 255), (0, 255, 255), (255, 255, 0), (255, 165, 0))  # magenta, cyan, yellow, orange


def quarters(path, colours, seconds, turn=False):
    """A 640x360 clip of four coloured quarters (top left, top right, bottom left, bottom right) with a
    grey square moving along its top edge; `turn`: stored as it is but marked by a display matrix that
    turns it a quarter (ffprobe reads a rotation of 90 or -90), as a phone's portrait clip."""
    tl, tr, bl, br = colours
    graph = (f"color=c={tl}:s=320x180:r=25:d={seconds}[a];color=c={tr}:s=320x180:r=25:d={seconds}[b];"
             f"color=c={bl}:s=320x180:r=25:d={seconds}[c];color=c={br}:s=320x180:r=25:d={seconds}[d];"
             "[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack,"
             "drawbox=x='mod(t*120,600)':y=4:w=36:h=36:color=gray:t=fill,format=yuv420p[v]")
    plain = path + ".plain.mp4" if turn else path
    ffmpeg("-f", "lavfi", "-i", f"sine=f=440:r=48000:d={seconds}", "-filter_complex", graph, "-map", "[v]",
           "-map", "0:a", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-b:a", "64k", "-shortest", plain)
    if not turn:
        return
    ffmpeg("-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", path)
    if display_rotation(path) not in (90, -90):
        os.remove(path)
        ffmpeg("-display_rotation:v:0", "-90", "-i", plain, "-map", "0", "-c", "copy", path)
    os.remove(plain)
    if display_rotation(path) not in (90, -90):
        fail(f"the ffmpeg tool made the turned clip without its display matrix ({display_rotation(path)!r})")


def decoded(path, w, h):
    """The clip's first picture as the ffmpeg tool shows it (turned by its display matrix), at w x h, RGB."""
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-frames:v", "1", "-vf",
                           f"scale={w}:{h}:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True).stdout


class Grab(DisplayGrab):
    """The X display's screen, kept as a PNG of the shots' folder named `name`."""

    def __init__(self, display, name):
        super().__init__(display, os.path.join(SHOTS, name + ".png"), SCREEN_W, SCREEN_H)

    def difference(self, box, reference, inset):
        """The mean difference per channel between the picture in `box` (x, y, w, h, whole points) and
        `reference` (RGB of w x h), over the box less `inset` (left, top, right, bottom) and the moving
        square's band at the picture's top; and the share of dark points there."""
        x0, y0, w, h = box
        left, top, right, bottom = inset
        total = count = dark = 0
        for y in range(top, h - bottom, 3):
            for x in range(left, w - right, 3):
                shown = self.pixel(x0 + x, y0 + y)
                at = (y * w + x) * 3
                total += sum(abs(a - b) for a, b in zip(shown, reference[at:at + 3]))
                count += 3
                dark += max(shown) < 40
        return (total / count if count else 1e9), (3 * dark / count if count else 1)


def floating(views):
    found = [v for v in views if v.cls == "PictureInPictureView"]
    return found[-1] if found else None


def first(views):
    return views[0] if views else None


def whole(v):
    return int(round(v.x)), int(round(v.y)), int(round(v.w)), int(round(v.h))


def plays_on(s, what):
    """Whether the playing item shows more than a second's pictures (25) more within 20 s."""
    _, before = statistics(s)
    try:
        wait_for(lambda: statistics(s)[1].get("pictures-shown", 0) > before.get("pictures-shown", 0) + 25, what, 20)
    except Failure:
        return False
    return True


def run(display, output, profile, library, phone_path, wide_path):
    tag = "pip-turned-" + output
    problems = []
    with display_session(build, root, library, display, profile) as s:
        s.play_clip("Phone Clip")
        # In the clip's first seconds, once it shows pictures: the controls (a tap on the video shows
        # them; away from where Play was, so that the two taps never make the double tap that zooms),
        # then their picture-in-picture button.
        wait_for(lambda: statistics(s)[1].get("pictures-shown", 0) >= 5, f"{output}: the Phone Clip to play", 30)
        s.tap_until(lambda views: (200, 150), lambda views: s.find(views, label="Picture in Picture", all=True),
                    "the controls with the picture-in-picture button", 30, again_after=3.0)
        s.tap_until(lambda views: first(s.find(views, label="Picture in Picture", all=True)),
                    lambda views: floating(views), "the floating picture", 30, again_after=3.0)
        name, _ = statistics(s)
        if not (name or "").startswith("Phone Clip"):
            fail(f"{output}: the floating picture came while {name!r} played, not the Phone Clip")
        s.until(lambda views: not any(v.cls == "OVVideoView" for v in views) and floating(views),
                f"{output}: the player screen to leave the window for the floating picture", 20)

        # Upright, at the clip's portrait shape, showing the clip as ffmpeg turns it.
        box = whole(floating(s.dump()))
        if not (box[3] > box[2] and abs(box[2] / box[3] - 360 / 640) < 0.03):
            problems.append(f"the floating picture {box} is not at the turned clip's shape (360x640)")
        phone = decoded(phone_path, box[2], box[3])
        inset = (8, 44, 8, 8)
        seen = []

        def shows_phone():
            grab = Grab(display, f"{tag}-floating")
            seen[:] = [grab.difference(box, phone, inset)]
            return seen[0][0] < SAME
        try:
            wait_for(shows_phone, "the turned clip upright in the floating picture", 20)
        except Failure:
            problems.append(f"the floating picture {box} does not show the clip upright (mean difference "
                            f"{seen[0][0]:.1f}, dark share {seen[0][1]:.2f}); see {tag}-floating.png")

        # The clip ends: the next file plays on in the floating picture, at its own shape, and its
        # pictures are shown.
        wait_for(lambda: (statistics(s)[0] or "").startswith("Wide Clip"), f"{output}: the next file to play", 60)
        box_seen = []

        def wide_floats():
            views = s.dump()
            f = floating(views)
            if not f:
                fail(f"{output}: the floating picture went when the next file began")
            b = whole(f)
            box_seen[:] = [b]
            grab = Grab(display, f"{tag}-advanced")
            seen[:] = [grab.difference(b, decoded(wide_path, b[2], b[3]), inset)]
            return seen[0][0] < SAME and b[3] < b[2] and abs(b[2] / b[3] - 16 / 9) < 0.05
        try:
            wait_for(wide_floats, "the next file in the floating picture", 20)
        except Failure:
            detail = f"mean difference {seen[0][0]:.1f}" if seen else "no grab"
            problems.append(f"after the advance the floating picture {box_seen} does not show the next file at its "
                            f"shape ({detail}); see {tag}-advanced.png")
        if not plays_on(s, "the next file's pictures to be shown"):
            problems.append(f"the next file's pictures are not shown while it floats: {statistics(s)}")

        # Restore: the full player, showing the file that plays, playing on.
        s.tap_until(lambda views: first(s.find(views, label="Restore", all=True)),
                    lambda views: not floating(views) and any(v.cls == "OVVideoView" and v.w == SCREEN_W
                                                               for v in views),
                    f"{output}: the full player back", 30, again_after=3.0)
        wide = decoded(wide_path, 1024, 576)
        # The middle of the picture, away from the controls over its top and bottom.
        restored_inset = (40, 150, 40, 150)

        def restored_shows_wide():
            grab = Grab(display, f"{tag}-restored")
            seen[:] = [grab.difference((0, 96, 1024, 576), wide, restored_inset)]
            # At its own shape: fitted to the window's width, with the bands above and below it dark.
            bands = [grab.pixel(x, y) for y in list(range(10, 86, 8)) + list(range(682, 758, 8))
                     for x in range(300, 724, 16)]
            return seen[0][0] < SAME and sum(1 for p in bands if max(p) < 40) > 0.9 * len(bands)
        try:
            wait_for(restored_shows_wide, "the restored player to show the file that plays", 20)
        except Failure:
            outputs = [v for v in s.dump() if v.cls.endswith("VideoOutputView") or v.cls == "OVVideoView"]
            problems.append(f"the restored player does not show the Wide Clip that plays at its shape (mean difference "
                            f"{seen[0][0]:.1f}, views {outputs}); see {tag}-restored.png")
        if not plays_on(s, "the restored player to play on"):
            problems.append(f"the restored player does not play on: {statistics(s)}")

        # Picture in picture again, then its Close control: nothing is left.
        s.tap_until(lambda views: (200, 150), lambda views: s.find(views, label="Picture in Picture", all=True),
                    "the controls again", 30, again_after=3.0)
        s.tap_until(lambda views: first(s.find(views, label="Picture in Picture", all=True)),
                    lambda views: floating(views), f"{output}: the floating picture again", 30, again_after=3.0)
        s.until(lambda views: not any(v.cls == "OVVideoView" for v in views), f"{output}: the player out again", 20)
        box = whole(floating(s.dump()))
        s.tap_until(lambda views: first(s.find(views, label="Close", all=True)) if floating(views) else None,
                    lambda views: not floating(views), f"{output}: the floating picture to close", 30, again_after=3.0)
        s.until(lambda views: not floating(views) and not any(v.cls in ("OVVideoView", "PictureInPictureView")
                                                              for v in views)
                and any(v.text and v.text.startswith("Phone Clip") for v in views),
                f"{output}: the folder alone after the close", 20)
        wait_for(lambda: statistics(s)[0] is None, f"{output}: playback to end with the close", 20)

        def nothing_where_it_was():
            grab = Grab(display, f"{tag}-closed")
            x0, y0, w, h = box
            # Neither the clip's colours nor a black box where the picture was: the folder's own background.
            points = [grab.pixel(x0 + x, y0 + y) for y in range(8, h - 8, 6) for x in range(8, w - 8, 6)]
            left = [p for p in points if max(p) < 12 or any(sum(abs(a - b) for a, b in zip(p, c)) < 90 for c in WIDE)]
            return len(left) < len(points) // 20
        try:
            wait_for(nothing_where_it_was, f"{output}: the window clear where the floating picture was", 20)
        except Failure:
            problems.append(f"the floating picture's place keeps its picture or a black box after the close; see "
                            f"{tag}-closed.png")
        if problems:
            fail(f"{output} output (pictures in {SHOTS}):\n  " + "\n  ".join(problems))
        s.stop()


def test(display):
    with tempfile.TemporaryDirectory(prefix="pip-turned-") as folder:
        movies = os.path.join(folder, "Movies")
        os.makedirs(movies)
        phone_path = os.path.join(movies, "Phone Clip.mp4")
        wide_path = os.path.join(movies, "Wide Clip.mkv")
        quarters(phone_path, PHONE, PHONE_SECONDS, turn=True)
        wide_source = os.path.join(folder, "wide.mp4")
        quarters(wide_source, ("magenta", "cyan", "yellow", "orange"), WIDE_SECONDS)
        ffmpeg("-i", wide_source, "-map", "0", "-c", "copy", wide_path)
        hls = os.path.join(folder, "HLS", "Wide Clip")
        os.makedirs(hls)
        cut_hls(wide_path, hls)
        os.remove(wide_source)
        library = read_files(folder, {"Empty Folder/": b""})
        each_video_output(lambda output, profile: run(display, output, profile, library, phone_path, wide_path),
                          {"idiom": "tablet", "pictureInPictureSupported": True, "screenScale": 1.0})


run_ahead()
on_virtual_display(test, f"{SCREEN_W}x{SCREEN_H}x24")
