#!/usr/bin/env python3
"""The layer output (an "x86_64" device) shows a pixel-sharp film at the pixels the desktop window shows,
filtered, not aliased. The film is a still 1920x1080 picture coded all but without loss (High profile at the
finest step, which the program plays as it is; a lossless film would be converted by the server): four fields (1-pixel
vertical lines, 1-pixel horizontal lines, a 1-pixel checkerboard, and the ffmpeg tool's own test picture);
the program plays it in its 1024x768 window on a virtual X display, where it fills the width (1024x576).
What is judged is the X display itself, grabbed by the ffmpeg tool (x11grab), not the program's own picture
of its window, which is composed at another scale: against the tool's lanczos scale of the same picture,
the luma's PSNR is within 2 dB of mpv's (43.4 dB, measured as Tests/Support/SharpPictures.h tells), and a
field the tool's scale shows even (the line fields, the checkerboard) spreads no more than 20 levels (a
filter that reads a few samples about each pixel's centre shows it as moire). A grab counts only when the
player showed new pictures across it (not the server's still before the film plays, nor what follows the
film). Skipped (exit 77) when Xvfb is not installed.

    layer_picture_e2e.py BUILD_DIR SOURCE_DIR
"""
import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import FFMPEG, display_session, fail, item_statistics, on_virtual_display, play_movie, read_files, \
    wait_for  # noqa: E402

W, H = 1920, 1080
SCREEN_W, SCREEN_H = 1024, 768
SHOWN_W, SHOWN_H = 1024, 576
SHOWN_TOP = (SCREEN_H - SHOWN_H) // 2
MPV_PSNR = 43.4
MOST_SPREAD = 20
EVEN = 10          # the spread under which the tool's scale shows a field even
GRAB_SECONDS = 40

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def sharp_planes(folder):
    """The picture's three 4:2:0 planes, one after the other (the tool's yuv420p), video range."""
    hw, hh = W // 2, H // 2
    testsrc = subprocess.run(list(FFMPEG) + ["-f", "lavfi", "-i", f"testsrc=s={hw}x{hh}", "-frames:v", "1",
                                             "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"],
                             check=True, capture_output=True, timeout=120).stdout
    if len(testsrc) != hw * hh * 3 // 2:
        fail("the ffmpeg tool made no test picture")
    low, high = 16, 235
    luma = bytearray()
    for y in range(H):
        if y < hh:
            luma += bytes([low, high]) * (hw // 2)                 # vertical lines
            luma += bytes([high if y % 2 else low]) * hw           # horizontal lines
        else:
            luma += (bytes([low, high]) if y % 2 == 0 else bytes([high, low])) * (hw // 2)  # checkerboard
            luma += testsrc[(y - hh) * hw:(y - hh + 1) * hw]
    cw, ch, tcw, tch = W // 2, H // 2, hw // 2, hh // 2
    chroma = bytearray()
    for plane in range(2):
        source = testsrc[hw * hh + plane * tcw * tch:]
        for y in range(ch):
            chroma += bytes([128]) * tcw
            chroma += source[(y - tch) * tcw:(y - tch + 1) * tcw] if y >= tch else bytes([128]) * tcw
    path = os.path.join(folder, "sharp.yuv")
    with open(path, "wb") as f:
        f.write(luma + chroma)
    return path


def lumas(bgra):
    """BT.709 luma of B, G, R, A pixels."""
    return [0.2126 * r + 0.7152 * g + 0.0722 * b for b, g, r in zip(bgra[0::4], bgra[1::4], bgra[2::4])]


def reference(planes):
    out = subprocess.run(list(FFMPEG) + ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-i", planes,
                                         "-vf", f"scale={SHOWN_W}:{SHOWN_H}:flags=lanczos+accurate_rnd:"
                                                "in_color_matrix=bt709:in_range=tv:out_range=pc,format=bgra",
                                         "-f", "rawvideo", "-"], check=True, capture_output=True, timeout=120).stdout
    if len(out) != SHOWN_W * SHOWN_H * 4:
        fail("the ffmpeg tool did not scale the picture")
    return lumas(out)


def grab(display):
    """The picture's place on the X display, as the ffmpeg tool reads it from the X server."""
    out = subprocess.run(list(FFMPEG) + ["-f", "x11grab", "-draw_mouse", "0", "-video_size", f"{SCREEN_W}x{SCREEN_H}",
                                         "-i", display, "-frames:v", "1", "-vf",
                                         f"crop={SHOWN_W}:{SHOWN_H}:0:{SHOWN_TOP},format=bgra",
                                         "-f", "rawvideo", "-"], check=True, capture_output=True, timeout=60).stdout
    return out if len(out) == SHOWN_W * SHOWN_H * 4 else None


def detail(ours, tools):
    """(luma PSNR in dB, the largest spread inside a field the tool's scale shows even, such fields)."""
    squares = sum((a - b) * (a - b) for a, b in zip(ours, tools))
    mse = squares / len(tools)
    psnr = 10 * math.log10(255 * 255 / mse) if mse > 0 else 99
    worst, even = 0.0, 0
    qw, qh = SHOWN_W // 2, SHOWN_H // 2
    for q in range(4):
        x0, y0 = (q % 2) * qw, (q // 2) * qh
        rows = range(y0 + qh // 8, y0 + qh - qh // 8)
        cols = slice(x0 + qw // 8, x0 + qw - qw // 8)
        mine = [v for r in rows for v in ours[r * SHOWN_W:(r + 1) * SHOWN_W][cols]]
        theirs = [v for r in rows for v in tools[r * SHOWN_W:(r + 1) * SHOWN_W][cols]]
        if max(theirs) - min(theirs) > EVEN:
            continue
        even += 1
        worst = max(worst, max(mine) - min(mine))
    return psnr, worst, even


def keep(picture):
    """With OV_KEEP_RENDERS naming a folder, the grab judged as layer-picture.png there, to be looked at."""
    folder = os.environ.get("OV_KEEP_RENDERS")
    if folder:
        subprocess.run(list(FFMPEG) + ["-f", "rawvideo", "-pix_fmt", "bgra", "-s", f"{SHOWN_W}x{SHOWN_H}", "-i", "-",
                                       os.path.join(folder, "layer-picture.png")], input=picture, check=True,
                       timeout=60)


def test(display):
    with tempfile.TemporaryDirectory(prefix="layer-picture-") as folder:
        planes = sharp_planes(folder)
        tools = reference(planes)
        os.makedirs(os.path.join(folder, "Movies"))
        subprocess.run(list(FFMPEG) + ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{W}x{H}", "-r", "25",
                                       "-i", planes, "-vf", "loop=749:1:0", "-c:v", "libx264", "-preset", "ultrafast",
                                       "-qp", "1", "-profile:v", "high", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries",
                                       "bt709", "-color_trc", "bt709", "-movflags", "+faststart",
                                       os.path.join(folder, "Movies", "Sharp.mp4")], check=True, timeout=300)
        os.remove(planes)
        library = read_files(folder, {"Empty Folder/": b""})
    with display_session(build, root, library, display, profile={"machineModel": "x86_64"}) as s:
        play_movie(s, "Sharp")

        def shown():
            return item_statistics(s)[1].get("pictures-shown")
        wait_for(lambda: (shown() or 0) >= 25, "the film to play", 60)
        best, deadline = None, time.monotonic() + GRAB_SECONDS
        while time.monotonic() < deadline:
            before = shown()
            picture = grab(display)
            after = shown()
            if before is None or after is None or not after > before or picture is None:
                continue
            psnr, worst, even = detail(lumas(picture), tools)
            if best is None or psnr > best[0]:
                best, kept = (psnr, worst, even), picture
            if even == 3 and worst <= MOST_SPREAD and psnr >= MPV_PSNR - 2:
                break
        if best is None:
            fail("no grab of the screen came while the film played")
        psnr, worst, even = best
        keep(kept)
        print(f"the window: PSNR {psnr:.1f} dB, spread {worst:.0f} in {even} even fields")
        if even != 3:
            fail(f"{even} fields even in the tool's scale; the picture is not where the film fills the window")
        if psnr < MPV_PSNR - 2:
            fail(f"the window's picture is {psnr:.1f} dB from the tool's scale, more than 2 dB below mpv's {MPV_PSNR}")
        if worst > MOST_SPREAD:
            fail(f"a field of 1-pixel lines spreads {worst:.0f} levels in the window (moire)")
        s.stop()


on_virtual_display(test, f"{SCREEN_W}x{SCREEN_H}x24")
