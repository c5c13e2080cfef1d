#!/usr/bin/env python3
"""Every picture of a playing clip reaches the window, in order, on each video output (the GL output and the
layer output of an "x86_64" device). The ffmpeg tool makes a 30 fps 1080p clip (shown smaller, so that
each picture is scaled down on its way to the window, as a film's is) whose pictures carry their own number as blocks (bit i of the number is a white or black block in the
i-th tenth of a band, and the band below holds the complement, so a picture is read whole or not at
all); the program, with its desktop window on a virtual X display, plays it from the local media
server; this test reads the band from the X display itself (the X server's own picture of the screen,
not the program's picture of its window), about 100 times a second for at least 5 s, and the numbers
are read back from what it got.

What is checked holds however busy the machine is: the numbers read never go back (no picture shown
out of order), and a number missing between two reads counts as a picture the window never showed
only where those reads were less than a picture's time (1/30 s) apart, so that the picture, had it
been on screen for its time, was sure to be read. When the X server took a read is known only to
lie between the moment it was asked for and the moment its answer came; two reads count as that
close only when the first was asked for less than a picture's time before the second's answer came,
so a read that waited for a processor (the test's, or the X server's) never makes a picture look
missed. Of the pictures judged so, at least 95 % must have been seen. The program's own statistics
of the item (the automation channel's `statistics`) are printed beside the verdict: every picture
seen was handed to the window, so at least as many count as shown, and bytes were read. When the
program ends, its log holds the item's line once, with numbers no smaller. Skipped (exit 77) when
Xvfb is not installed.

    every_picture_e2e.py BUILD_DIR SOURCE_DIR
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import display_session, fail, on_each_video_output, play_movie, read_files, run_ahead  # noqa: E402

FPS = 30
SECONDS = 14
BITS = 10                       # numbers up to 1023: the clip has 420 pictures
CLIP_W, CLIP_H = 640, 360      # the pattern is drawn at this size (cheaply), then
FILM_W, FILM_H = 1920, 1080    # stood up as a 1080p film: what is shown is scaled down, as a film is
BAND_TOP, BAND_MID, BAND_END = 0.40, 0.50, 0.60   # of the picture's height: the number, then its complement
SCREEN_W, SCREEN_H = 1024, 768
GRAB_SECONDS = 5                # reading goes on to GRAB_SECONDS_MOST while fewer than MIN_JUDGED are judged
GRAB_SECONDS_MOST = 10
GRAB_RATE = 100                 # reads a second; the judging does not count on getting them
MIN_JUDGED = 60                 # pictures (2 s) that must be judged before the verdict counts
SHARE = 0.95

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def make_clip(path):
    bit = f"mod(floor(N/pow(2\\,floor(X*{BITS}/W)))\\,2)"
    lum = (f"if(between(Y\\,{BAND_TOP}*H\\,{BAND_MID}*H)\\,255*{bit}\\,"
           f"if(between(Y\\,{BAND_MID}*H\\,{BAND_END}*H)\\,255-255*{bit}\\,mod(X+4*N\\,200)+28))")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c=gray:s={CLIP_W}x{CLIP_H}:r={FPS}:d={SECONDS},format=yuv420p,"
                    f"geq=lum='{lum}':cb=128:cr=128,scale={FILM_W}:{FILM_H}:flags=neighbor",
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


def luma(bgrx):
    """A row of 32-bit pixels (blue, green, red, unused) as grey levels, weighed as the ffmpeg tool's
    gray format weighs them."""
    return bytes((299 * r + 587 * g + 114 * b + 500) // 1000 for b, g, r in zip(bgrx[0::4], bgrx[1::4], bgrx[2::4]))


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to what is read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads the band of the X display through Xlib, each read with the times it was asked for and
    answered."""

    ALL_PLANES, Z_PIXMAP = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF), 2

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            fail(f"cannot open the X display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def read(self):
        """(asked, answered, number or None): the band as the X server had it at one moment between
        the two times (time.monotonic())."""
        asked = time.monotonic()
        image = self.x.XGetImage(self.display, self.root, 0, GRAB_Y, SCREEN_W, GRAB_H, self.ALL_PLANES,
                                 self.Z_PIXMAP)
        answered = time.monotonic()
        if not image:
            fail("the X server gave no picture of the screen")
        try:
            head = image.contents
            if head.bits_per_pixel != 32:
                fail(f"the screen has {head.bits_per_pixel} bits a pixel; 32 were expected")
            rows = {y: luma(ctypes.string_at(head.data + y * head.bytes_per_line, SCREEN_W * 4))
                    for y in (8, 8 + COMPLEMENT_Y - NUMBER_Y)}
        finally:
            self.x.XFree(head.data)
            self.x.XFree(image)
        return asked, answered, read_number(rows)


def grab(screen):
    """The band for GRAB_SECONDS, longer (to GRAB_SECONDS_MOST) while too few pictures can be judged:
    [(asked, answered, number or None)] in the order read."""
    grabs = []
    start = time.monotonic()
    while True:
        grabs.append(screen.read())
        elapsed = time.monotonic() - start
        if elapsed >= GRAB_SECONDS_MOST or (elapsed >= GRAB_SECONDS and len(judge(grabs)[1]) >= MIN_JUDGED):
            return grabs
        time.sleep(max(0.0, start + len(grabs) / GRAB_RATE - time.monotonic()))


def judge(grabs):
    """(numbers seen, pictures judged, the first number going back or None, grabs read)."""
    read = [(asked, answered, n) for asked, answered, n in grabs if n is not None]
    seen = {n for _, _, n in read}
    judged = set(seen)
    back = None
    for (asked0, _, n0), (asked1, answered1, n1) in zip(read, read[1:]):
        if n1 < n0 and back is None:
            back = (n0, n1, asked1 - grabs[0][0])
        if n1 > n0 + 1 and answered1 - asked0 <= 1 / FPS:
            judged.update(range(n0 + 1, n1))
    return seen, judged, back, len(read)


def statistics_of(line):
    """The numbers of a line of item statistics ("key=value" words; an unknown value is left out)."""
    return {key: int(value) for key, value in re.findall(r"\b([a-z-]+)=([0-9]+)\b", line)}


def test(display, output, profile):
    print(f"the {output} output:")
    with tempfile.TemporaryDirectory(prefix="every-picture-") as folder:
        os.makedirs(os.path.join(folder, "Movies"))
        make_clip(os.path.join(folder, "Movies", "Counter.mp4"))
        library = read_files(folder, {"Empty Folder/": b""})
    with display_session(build, root, library, display, profile=profile) as s:
        play_movie(s, "Counter")
        # Until the band shows a number and then a greater one: the player has started, its controls have
        # gone from the band, and what it shows is the clip playing (while it loads, the window may show
        # the server's snapshot of the clip, taken 3 s in: picture 90).
        screen = Screen(display)
        deadline = time.monotonic() + 60
        last = None
        while True:
            number = screen.read()[2]
            if number is not None and last is not None and number > last:
                break
            last = number
            if time.monotonic() > deadline:
                fail("the window never showed the clip's numbered pictures playing")
            time.sleep(1 / GRAB_RATE)
        grabs = grab(screen)
        screen.close()
        seen, judged, back, count = judge(grabs)
        print(f"{len(grabs)} reads over {grabs[-1][1] - grabs[0][0]:.1f} s, {count} read whole, "
              f"numbers {min(seen, default=-1)}..{max(seen, default=-1)}: {len(seen)} seen of {len(judged)} judged")
        if back:
            fail(f"picture {back[1]} was shown after picture {back[0]} ({back[2]:.3f} s); the first reads: "
                 + " ".join(f"{asked - grabs[0][0]:.3f}:{n}" for asked, _, n in grabs[:40]))
        if len(judged) < MIN_JUDGED:
            fail(f"only {len(judged)} pictures could be judged: the reads came too far apart")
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


# What is judged is the path from the program's pictures to the window, not the share of the
# processors a busy machine leaves it: the display, the program and this test's reads (all started from
# here) run ahead of other work where the system lets this test ask for it.
run_ahead()
on_each_video_output(f"{SCREEN_W}x{SCREEN_H}x24", test, {})
