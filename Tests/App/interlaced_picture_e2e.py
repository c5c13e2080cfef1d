#!/usr/bin/env python3
"""An interlaced film reaches the window deinterlaced. The ffmpeg tool makes a 576i H.264 film (top field
first, the two fields of a picture 1/50 s apart) of a white box moving sideways over grey, with sound; the
program plays it in its desktop window on a virtual X display, and the X display itself (grabbed by the
ffmpeg tool, not the program's picture of its window) is read while it plays. Where the box's upright edges
are, a woven picture zig-zags from row to row ("combs"): the share of the rows' differences that zig-zag is
measured on the screen, and on the ffmpeg tool's own decode of the film at the size shown, woven and through
its bwdif deinterlacer. Every grab of the screen must comb no more than the tool's bwdif picture plus a
margin, far below the woven one. Skipped (exit 77) when Xvfb is not installed.

    interlaced_picture_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import (display_session, fail, ffmpeg, item_statistics, on_virtual_display, play_movie,  # noqa: E402
                      read_files, wait_for)

SCREEN_W, SCREEN_H = 1024, 768
# The 4:3 film fills the window's height: 960 x 768 from x = 32.
SHOWN_W, SHOWN_H, SHOWN_LEFT = 960, 768, 32
# Rows inside the box's height (rows 200 to 360 of 576): only its upright edges differ from row to row.
BAND_TOP, BAND_H = 300, 150
GRABS = 8
MARGIN = 0.15

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def make_film(path):
    ffmpeg("-f", "lavfi", "-i", "color=c=gray:s=720x576:r=50:d=40", "-f", "lavfi", "-i",
           "color=c=white:s=96x160:r=50:d=40", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=40",
           "-filter_complex", "[0][1]overlay=x='40+mod(n*12\\,560)':y=200,tinterlace=mode=interleave_top,"
                              "setfield=tff[v]",
           "-map", "[v]", "-map", "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
           "-flags", "+ildct+ilme", "-x264-params", "tff=1", "-g", "25", "-bf", "0", "-c:a", "aac", "-b:a", "64k",
           "-movflags", "+faststart", path)


def comb(data, width, height):
    """The share of the vertical differences of a grey picture that zig-zag: a row above or below both
    its neighbours counts with the smaller of its two steps."""
    zig = total = 0
    for y in range(1, height - 1):
        above, row, below = (data[(y + k) * width:(y + k + 1) * width] for k in (-1, 0, 1))
        for x in range(width):
            up, down = row[x] - above[x], row[x] - below[x]
            total += abs(up)
            if up * down > 0:
                zig += min(abs(up), abs(down))
    return zig / total if total else 0.0


def band_of_frames(source, filters, frames):
    """The band's grey rows of `frames` pictures the ffmpeg tool makes of `source` through `filters`."""
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", *source, "-frames:v",
                          str(frames), "-vf", f"{filters},format=gray", "-f", "rawvideo", "-"],
                         check=True, capture_output=True, timeout=120).stdout
    size = SHOWN_W * BAND_H
    return [out[i * size:(i + 1) * size] for i in range(len(out) // size)]


def reference(film, deinterlace):
    filters = ("bwdif=mode=send_frame:parity=auto:deint=interlaced," if deinterlace else "") + \
              f"scale={SHOWN_W}:{SHOWN_H}:flags=bilinear,crop={SHOWN_W}:{BAND_H}:0:{BAND_TOP}"
    bands = band_of_frames(["-i", film], filters, 10)
    return max(comb(b, SHOWN_W, BAND_H) for b in bands[2:])


def grab_screen(display):
    return band_of_frames(["-f", "x11grab", "-draw_mouse", "0", "-video_size", f"{SCREEN_W}x{SCREEN_H}", "-i", display],
                          f"crop={SHOWN_W}:{BAND_H}:{SHOWN_LEFT}:{BAND_TOP}", 1)[0]


def test(display):
    with tempfile.TemporaryDirectory(prefix="interlaced-") as folder:
        os.makedirs(os.path.join(folder, "Movies"))
        film = os.path.join(folder, "Movies", "Interlaced.mp4")
        make_film(film)
        woven, deinterlaced = reference(film, False), reference(film, True)
        print(f"the ffmpeg tool at the size shown: woven {woven:.2f}, bwdif {deinterlaced:.2f}")
        if not woven > deinterlaced + 2 * MARGIN:
            fail("the film's fields do not differ enough to tell a woven picture")
        library = read_files(folder, {"Empty Folder/": b""})
    with display_session(build, root, library, display) as s:
        play_movie(s, "Interlaced")
        # Judged once the player has shown two seconds of the film: before that the still over the film
        # (the server's own picture of the item, which fades out once the player's pictures come) may
        # still show through, and it is not the player's picture. Until the player's item exists the
        # channel answers that nothing is playing.
        def pictures_shown():
            return item_statistics(s)[1].get("pictures-shown")
        wait_for(lambda: (pictures_shown() or 0) >= 50, "two seconds of the film shown", 60)
        # Grabs until the box has been seen (its white in the band) GRABS times. A grab counts only when
        # the player showed new pictures across it: on a busy machine the grabs can outlast the film, and
        # what the window shows after its end (the player closing, the folder's white labels) is not
        # the film.
        seen, tries = [], 0
        while len(seen) < GRABS:
            tries += 1
            if tries > 200:
                fail(f"the box was seen in {len(seen)} of {tries} grabs of the screen")
            before = pictures_shown()
            if before is None:
                fail(f"the film ended after {len(seen)} grabs that saw the box")
            band = grab_screen(display)
            after = pictures_shown()
            if after is not None and after > before and max(band) > 200:
                seen.append(comb(band, SHOWN_W, BAND_H))
        print("the window:", " ".join(f"{c:.2f}" for c in seen))
        if max(seen) > deinterlaced + MARGIN:
            fail(f"the window shows the film combed: {max(seen):.2f} where the tool's bwdif picture has "
                 f"{deinterlaced:.2f} (woven {woven:.2f})")
        s.stop()


on_virtual_display(test, f"{SCREEN_W}x{SCREEN_H}x24")
