#!/usr/bin/env python3
"""Every picture of a playing clip reaches the window, in order. The ffmpeg tool makes a 30 fps clip
whose pictures carry their own number as blocks (bit i of the number is a white or black block in the
i-th tenth of a band, and the band below holds the complement, so a picture is read whole or not at
all); the program, with its desktop window on a virtual X display, plays it from the local media
server; the ffmpeg tool grabs the band from the X display itself (x11grab, not the program's own
picture of its window) for 5 s and the numbers are read back from what it grabbed.

What is checked holds however busy the machine is: the numbers read never go back (no picture shown
out of order), and a number missing between two grabs counts as a picture the window never showed
only where those grabs were less than a picture's time (1/30 s) apart, so that the picture, had it
been on screen for its time, was sure to be grabbed. Of the pictures judged so, at least 95 % must
have been seen. The program's own statistics of the item (the automation channel's `statistics`) are
printed beside the verdict: every picture seen was handed to the window, so at least as many count as
shown, and bytes were read. When the program ends, its log holds the item's line once, with numbers
no smaller. Skipped (exit 77) when Xvfb is not installed.

    every_picture_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Failure, Session, fail, start_xvfb  # noqa: E402

FPS = 30
SECONDS = 14
BITS = 10                       # numbers up to 1023: the clip has 420 pictures
CLIP_W, CLIP_H = 640, 360
BAND_TOP, BAND_MID, BAND_END = 0.40, 0.50, 0.60   # of the picture's height: the number, then its complement
SCREEN_W, SCREEN_H = 1024, 768
GRAB_SECONDS = 5
GRAB_RATE = 100                 # grabs a second asked of x11grab; the judging does not count on getting them
MIN_JUDGED = 60                 # pictures (2 s) that must be judged before the verdict counts
SHARE = 0.95

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
if not shutil.which("Xvfb"):
    print("SKIP: Xvfb is not installed")
    sys.exit(77)


def make_clip(path):
    bit = f"mod(floor(N/pow(2\\,floor(X*{BITS}/W)))\\,2)"
    lum = (f"if(between(Y\\,{BAND_TOP}*H\\,{BAND_MID}*H)\\,255*{bit}\\,"
           f"if(between(Y\\,{BAND_MID}*H\\,{BAND_END}*H)\\,255-255*{bit}\\,mod(X+4*N\\,200)+28))")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c=gray:s={CLIP_W}x{CLIP_H}:r={FPS}:d={SECONDS},format=yuv420p,"
                    f"geq=lum='{lum}':cb=128:cr=128",
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                    "-movflags", "+faststart", path], check=True, timeout=300)


# Where the picture sits on the screen: the clip is 16:9 and fills the 1024x768 window's width.
SHOWN_H = SCREEN_W * CLIP_H // CLIP_W
SHOWN_TOP = (SCREEN_H - SHOWN_H) // 2
NUMBER_Y = SHOWN_TOP + int((BAND_TOP + BAND_MID) / 2 * SHOWN_H)
COMPLEMENT_Y = SHOWN_TOP + int((BAND_MID + BAND_END) / 2 * SHOWN_H)
GRAB_Y = NUMBER_Y - 8
GRAB_H = COMPLEMENT_Y - NUMBER_Y + 16


def read_number(rows):
    """The number a grabbed strip of grey rows shows, or None when it shows no whole number."""
    def level(y, i):
        row = rows[y]
        x0, x1 = i * SCREEN_W // BITS, (i + 1) * SCREEN_W // BITS
        middle = row[x0 + (x1 - x0) // 4:x1 - (x1 - x0) // 4]
        return sum(middle) / len(middle)
    number = 0
    for i in range(BITS):
        top, bottom = level(8, i), level(8 + COMPLEMENT_Y - NUMBER_Y, i)
        if top > 192 and bottom < 64:
            number |= 1 << i
        elif not (top < 64 and bottom > 192):
            return None
    return number


def grab(display):
    """The band of the X display for GRAB_SECONDS: [(seconds, number or None)] in the order grabbed."""
    r = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "info", "-nostats", "-f", "x11grab",
                        "-framerate", str(GRAB_RATE), "-video_size", f"{SCREEN_W}x{GRAB_H}",
                        "-i", f"{display}+0,{GRAB_Y}", "-t", str(GRAB_SECONDS), "-vf", "showinfo",
                        "-fps_mode", "passthrough", "-pix_fmt", "gray", "-f", "rawvideo", "-"],
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        fail("x11grab failed:\n" + r.stderr.decode(errors="replace")[-2000:])
    times = [float(t) for t in re.findall(rb"\bn:\s*\d+\s+pts:\s*-?\d+\s+pts_time:\s*([0-9.]+)", r.stderr)]
    size = SCREEN_W * GRAB_H
    # The filter may have seen one picture more than the time limit let through.
    count = len(r.stdout) // size
    if count > len(times) or count + 1 < len(times):
        fail(f"x11grab gave {count} pictures and {len(times)} times")
    grabs = []
    for n in range(count):
        data = r.stdout[n * size:(n + 1) * size]
        rows = [data[y * SCREEN_W:(y + 1) * SCREEN_W] for y in range(GRAB_H)]
        grabs.append((times[n], read_number(rows)))
    return grabs


def judge(grabs):
    """(numbers seen, pictures judged, the first number going back or None, grabs read)."""
    read = [(t, n) for t, n in grabs if n is not None]
    seen = {n for _, n in read}
    judged = set(seen)
    back = None
    for (t0, n0), (t1, n1) in zip(read, read[1:]):
        if n1 < n0 and back is None:
            back = (n0, n1, t1)
        if n1 > n0 + 1 and t1 - t0 <= 1 / FPS:
            judged.update(range(n0 + 1, n1))
    return seen, judged, back, len(read)


def statistics_of(line):
    """The numbers of a line of item statistics ("key=value" words; an unknown value is left out)."""
    return {key: int(value) for key, value in re.findall(r"\b([a-z-]+)=([0-9]+)\b", line)}


# What is judged is the path from the program's pictures to the window, not the share of the
# processors a busy machine leaves it: the display, the program and the grabber (all started from
# here) run ahead of other work where the system lets this test ask for it.
try:
    os.nice(-10)
except OSError:
    pass

xvfb = None
try:
    xvfb, display = start_xvfb(f"{SCREEN_W}x{SCREEN_H}x24")
    with tempfile.TemporaryDirectory(prefix="every-picture-") as folder:
        clip = os.path.join(folder, "Counter.mp4")
        make_clip(clip)
        with open(clip, "rb") as f:
            library = {"Movies/Counter.mp4": f.read(), "Empty Folder/": b""}
    with Session(build, root, library=library, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES,
                 display=display) as s:
        s.open_server("Test Server", "Movies")
        s.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith("Counter")]
                                          or [None])[-1])
        # Until the band shows numbers (the player has started and its controls have gone from it).
        deadline = time.monotonic() + 60
        while True:
            r = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-video_size",
                                f"{SCREEN_W}x{GRAB_H}", "-i", f"{display}+0,{GRAB_Y}", "-frames:v", "1",
                                "-pix_fmt", "gray", "-f", "rawvideo", "-"], capture_output=True, timeout=60)
            rows = [r.stdout[y * SCREEN_W:(y + 1) * SCREEN_W] for y in range(GRAB_H)]
            if len(r.stdout) == SCREEN_W * GRAB_H and read_number(rows) is not None:
                break
            if time.monotonic() > deadline:
                fail("the window never showed the clip's numbered pictures")
        grabs = grab(display)
        seen, judged, back, count = judge(grabs)
        print(f"{len(grabs)} grabs, {count} read, numbers {min(seen, default=-1)}..{max(seen, default=-1)}: "
              f"{len(seen)} seen of {len(judged)} judged")
        if back:
            fail(f"picture {back[1]} was shown after picture {back[0]} ({back[2]:.3f} s)")
        if len(judged) < MIN_JUDGED:
            fail(f"only {len(judged)} pictures could be judged: the grabs came too far apart")
        if len(seen) < SHARE * len(judged):
            missing = sorted(judged - seen)
            fail(f"the window showed {len(seen)} of {len(judged)} pictures; missing {missing[:40]}")
        reply = s.automate("statistics").splitlines()
        print("statistics:", reply[0] if reply else "(none)")
        stats = statistics_of(reply[0] if reply else "")
        if not reply or not reply[0].startswith('"Counter'):
            fail(f"the statistics name another item: {reply}")
        if stats.get("pictures-shown", -1) < len(seen):
            fail(f"{stats.get('pictures-shown')} pictures counted as shown, but the window showed {len(seen)}")
        if stats.get("bytes-read", 0) <= 0:
            fail("no bytes counted as read")
        s.stop()
        lines = [line for line in open(s.log, errors="replace").read().splitlines() if 'Played "Counter' in line]
        if len(lines) != 1:
            fail(f"the log holds {len(lines)} lines of the played item: {lines}")
        logged = statistics_of(lines[0])
        for key in ("pictures-shown", "bytes-read"):
            if logged.get(key, -1) < stats[key]:
                fail(f"the log's {key} ({logged.get(key)}) is below what the program said while playing ({stats[key]})")
except Failure as failure:
    print("FAIL:", failure)
    sys.exit(1)
finally:
    if xvfb:
        xvfb.kill()
        xvfb.wait()
print("ok")
