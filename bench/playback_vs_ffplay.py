#!/usr/bin/env python3
"""Playback cost beside two reference players, on like terms: a 1920x1080 30 fps H.264 film with AAC sound,
shown in a 1024x576 picture at the same place of a virtual X display (Xvfb), by

  - mpv      --vo=x11: the picture scaled and converted on the processor and put into the window (X11),
  - ffplay   as a user runs it: SDL picks its renderer (where the display has GL, its OpenGL renderer, which
             scales and converts the picture in a shader; on a display without a graphics processor, such
             as Xvfb, Mesa runs that shader on the processor); the renderer it took is named in the output,
  - the program: its desktop window (the picture scaled and converted on the processor at the pixels shown),
    the film served by the local media server and started through the automation channel; once through its
    default output, once through the layer output of an "x86_64" device.

Every player's sound goes through SDL's disk driver into /dev/null (paced as a device is), so each decodes
and plays its sound. Each player is measured over the same window of time: from its first picture on the
screen (read from the X display) for SECONDS. In that window: the processor seconds (user + system) of the
player's own process (from /proc), and the pictures it showed: the film carries its picture number in a band
that is read from the X display about 90 times a second, and a number counts once it was seen. Peak memory
is the process's peak resident size (VmHWM) at the window's end. Three runs, the players' order turned
round from run to run; the medians and the ratios of the program's figures to each reference are printed.

With --look=turned the film is a phone's upright clip: its pictures stored turned a quarter and tagged to be
shown turned back (1080x1920 upright), each player showing it upright on 432x768 pixels across the
display's height. With --look=adjusted the picture is brightened and its contrast raised: in the program
through the options popover's Video tab (Brightness dragged right of its middle, Contrast right of its
middle, the popover closed again before the measuring starts), in mpv and ffplay by the eq filter
(brightness 0.1, contrast 1.2), each player doing the work on the processor.

    bench/playback_vs_ffplay.py BUILD_DIR SOURCE_DIR [SECONDS] [RUNS] [--look=turned|adjusted]
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root_dir = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(root_dir, "Tests", "App"))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, start_xvfb, wait_for  # noqa: E402

LOOK = next((a.split("=", 1)[1] for a in sys.argv if a.startswith("--look=")), "plain")
if LOOK not in ("plain", "turned", "adjusted"):
    sys.exit(f"unknown look {LOOK!r} (plain, turned or adjusted)")
sys.argv = [a for a in sys.argv if not a.startswith("--look=")]
TURNED = LOOK == "turned"
ADJUSTED = LOOK == "adjusted"
EQ = "eq=brightness=0.1:contrast=1.2"
build = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30
RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 3
TICKS = os.sysconf("SC_CLK_TCK")
FPS = 30
SCREEN_W, SCREEN_H = 1024, 768
SHOWN_W, SHOWN_H, SHOWN_TOP = 1024, 576, 96     # where every player shows the picture
SHOWN_LEFT = 0
FILM_W, FILM_H = 1920, 1080                      # the picture upright
if TURNED:
    SHOWN_W, SHOWN_H, SHOWN_LEFT, SHOWN_TOP = 432, 768, 296, 0
    FILM_W, FILM_H = 1080, 1920
BITS = 12                                       # picture numbers up to 4095
BAND_TOP, BAND_MID, BAND_END = 0.40, 0.50, 0.60  # of the picture's height: the number, then its complement
NUMBER_Y = SHOWN_TOP + int((BAND_TOP + BAND_MID) / 2 * SHOWN_H)
COMPLEMENT_Y = SHOWN_TOP + int((BAND_MID + BAND_END) / 2 * SHOWN_H)
GRAB_RATE = 90
FIRST_PICTURE_SECONDS = 60
SDL_SOUND = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "/dev/null"}


def figures(pid):
    """(processor seconds, peak resident MB) of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    peak = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1]) / 1024
    return cpu, peak


def make_film(path):
    """testsrc2 with the picture number in a band (bit i white or black in the i-th of BITS cells, its
    complement in the band below), and a 440 Hz tone."""
    seconds = SECONDS + 20
    bit = f"mod(floor(N/pow(2\\,floor(X*{BITS}/W)))\\,2)"
    band = f"if(lt(Y\\,H/2)\\,255*{bit}\\,255-255*{bit})"
    top, height = int(BAND_TOP * FILM_H), int((BAND_END - BAND_TOP) * FILM_H)
    # A turned film's pictures are stored turned a quarter, and tagged to be shown turned back (the tag goes
    # on in a copy: the encoder leaves it off).
    stored = ",transpose=clock" if TURNED else ""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=s={FILM_W}x{FILM_H}:r={FPS}:d={seconds:g}",
                    "-f", "lavfi", "-i", f"color=c=gray:s={BITS * 8}x8:r={FPS}:d={seconds:g},format=gray,"
                                         f"geq=lum='{band}',scale={FILM_W}:{height}:flags=neighbor,format=yuv420p",
                    "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={seconds:g}",
                    "-filter_complex", f"[0][1]overlay=0:{top}{stored}[v]", "-map", "[v]", "-map", "2",
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart",
                    path + ".plain.mp4" if TURNED else path], check=True)
    if TURNED:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path + ".plain.mp4", "-map", "0",
                        "-c", "copy", "-metadata:s:v:0", "rotate=90", "-movflags", "+faststart", path], check=True)
        os.remove(path + ".plain.mp4")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads the picture number from the X display through Xlib."""

    def __init__(self, display):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit(f"cannot open the X display {display}")
        self.root = x.XDefaultRootWindow(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def _row(self, y):
        image = self.x.XGetImage(self.display, self.root, 0, y, SCREEN_W, 1, ctypes.c_ulong(0xFFFFFFFF), 2)
        if not image:
            return None
        head = image.contents
        data = ctypes.string_at(head.data, SCREEN_W * 4) if head.bits_per_pixel == 32 else None
        self.x.XFree(head.data)
        self.x.XFree(image)
        return data

    def mean_level(self):
        """The mean green level over rows of the picture above its number band."""
        total = count = 0
        for fraction in (0.15, 0.25, 0.35):
            row = self._row(SHOWN_TOP + int(fraction * SHOWN_H))
            if row:
                total += sum(row[4 * x + 1] for x in range(SHOWN_LEFT, SHOWN_LEFT + SHOWN_W, 4))
                count += len(range(SHOWN_LEFT, SHOWN_LEFT + SHOWN_W, 4))
        return total / max(1, count)

    def number(self):
        """The picture number the screen shows now, or None."""
        top, bottom = self._row(NUMBER_Y), self._row(COMPLEMENT_Y)
        if not top or not bottom:
            return None

        def level(row, i):
            x0, x1 = SHOWN_LEFT + i * SHOWN_W // BITS, SHOWN_LEFT + (i + 1) * SHOWN_W // BITS
            xs = range(x0 + (x1 - x0) // 4, x1 - (x1 - x0) // 4)
            return sum(row[4 * x + 1] for x in xs) / len(xs)  # green follows the grey level
        n = 0
        for i in range(BITS):
            a, b = level(top, i), level(bottom, i)
            if a > 192 and b < 64:
                n |= 1 << i
            elif not (a < 64 and b > 192):
                return None
        return n


def measure(screen, pid):
    """Waits for the first picture, then watches SECONDS: (cores, peak MB, share of pictures shown)."""
    deadline = time.monotonic() + FIRST_PICTURE_SECONDS
    while screen.number() is None:
        if time.monotonic() > deadline:
            sys.exit("no picture reached the screen")
        time.sleep(0.01)
    cpu0, _ = figures(pid)
    start = time.monotonic()
    seen, reads = set(), 0
    while time.monotonic() - start < SECONDS:
        n = screen.number()
        if n is not None:
            seen.add(n)
        reads += 1
        time.sleep(max(0.0, start + reads / GRAB_RATE - time.monotonic()))
    elapsed = time.monotonic() - start
    cpu1, peak = figures(pid)
    return (cpu1 - cpu0) / elapsed, peak, len(seen) / (elapsed * FPS)


def external(screen, display, film, argv, env, log=subprocess.DEVNULL):
    environment = dict(os.environ, DISPLAY=display, **SDL_SOUND)
    # The player draws the way it picks, as it does for a user: no renderer forced from this shell.
    environment.pop("SDL_RENDER_DRIVER", None)
    environment.update(env)
    player = subprocess.Popen(argv + [film], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=log)
    try:
        return measure(screen, player.pid)
    finally:
        player.kill()
        player.wait()


# The SDL renderers ffplay took, as it names them ("opengl", "software", ...), over the runs.
ffplay_renderers = set()


def ffplay(screen, display, film):
    """ffplay with SDL's own choice of renderer; its verbose log says which renderer it initialised."""
    with tempfile.TemporaryFile("w+") as log:
        result = external(screen, display, film,
                          ["ffplay", "-hide_banner", "-loglevel", "verbose", "-x", str(SHOWN_W), "-y", str(SHOWN_H),
                           "-left", str(SHOWN_LEFT), "-top", str(SHOWN_TOP), "-noborder",
                           *(["-vf", EQ] if ADJUSTED else [])], {}, log=log)
        log.seek(0)
        for line in log:
            if line.startswith("Initialized ") and line.rstrip().endswith(" renderer."):
                ffplay_renderers.add(line.split()[1])
    return result


def mpv(screen, display, film):
    return external(screen, display, film,
                    ["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=sdl", "--hwdec=no", "--no-border",
                     "--no-osc", f"--geometry={SHOWN_W}x{SHOWN_H}+{SHOWN_LEFT}+{SHOWN_TOP}", "--no-keepaspect-window",
                     *([f"--vf=lavfi=[{EQ}]"] if ADJUSTED else [])], {})


def program(screen, display, film, profile=None):
    with open(film, "rb") as f:
        library = {"Movies/Film.mp4": f.read()}
    with Session(build, root_dir, library=library, profile=profile, server_args=DEMO_SERVER_ARGS,
                 preferences=DEMO_PREFERENCES, display=display, env=SDL_SOUND) as s:
        s.open_server("Test Server", "Movies")
        s.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith("Film")] or [None])[-1])
        if ADJUSTED:
            before = screen.mean_level()
            adjust_picture(s)
            # Brightness 0.1 and contrast 1.2 lift the film's middle greys by some 30 levels.
            wait_for(lambda: screen.mean_level() > before + 12, f"the picture to brighten from {before:.0f}", 10)
        result = measure(screen, s.program.pid)
        s.stop()
    return result


def adjust_picture(s):
    """Opens the options popover from the controls' settings button, drags the Video tab's Brightness and
    Contrast right of their middles, and closes the popover with a tap beside it."""
    def last(views, cls, **kw):
        hits = Session.find(views, cls=cls, all=True, **kw)
        return hits[-1] if hits else None

    def tabs(views):
        return last(views, "SegmentedControl")

    def slider(views, title):
        row = last(views, "Label", text=title)
        if not row:
            return None
        middle = row.y + row.h / 2
        hits = [v for v in views if v.cls.endswith("Slider") and v.y <= middle <= v.y + v.h and v.x > row.x]
        return hits[-1] if hits else None

    for attempt in range(5):
        views = s.dump()
        if not Session.find(views, label="Settings", all=True):
            s.tap((512, 300))
            views = s.until(lambda v: Session.find(v, label="Settings", all=True) and v, "the controls", 10)
        s.tap(Session.find(views, label="Settings"))
        try:
            views = s.until(lambda v: tabs(v) and v, "the options popover", 3)
            break
        except Exception:
            if attempt == 4:
                raise
    time.sleep(1)  # the popover fades in; a tap meanwhile counts as one outside it
    views = s.tap_until(lambda v: tabs(v) and (tabs(v).x + tabs(v).w * 3.5 / 4, tabs(v).y + tabs(v).h / 2),
                        lambda v: slider(v, "Contrast") and v, "the Video tab", 20)
    for title, share in (("Brightness", 0.05), ("Contrast", 0.1)):
        bar = slider(views, title)
        y = bar.y + bar.h / 2
        s.automate(f"swipe {bar.x + bar.w / 2:.0f} {y:.0f} {bar.x + bar.w * (0.5 + share):.0f} {y:.0f} 0.4")
        time.sleep(0.5)
    box = Session.find(s.dump(), cls="PopoverView")
    s.tap((max(8, box.x / 2), box.y + box.h / 2))
    s.until(lambda v: not Session.find(v, cls="PopoverView", all=True), "the popover to close", 10)


players = {"the program": program, "mpv": mpv}
# The layer output (an "x86_64" device's own): the same film at the same place, through the player layer.
LAYER_OUTPUT = "the program, layer output"
# Its Video pane offers no brightness or contrast (the output draws the picture as it comes), so it has no
# adjusted look.
if not ADJUSTED:
    players[LAYER_OUTPUT] = lambda screen, display, film: program(screen, display, film, {"machineModel": "x86_64"})
if shutil.which("ffplay"):
    players["ffplay"] = ffplay
if not shutil.which("mpv"):
    del players["mpv"]
    print("mpv is not installed (apt-get install mpv): compared with ffplay alone")
results = {name: [] for name in players}
xvfb, display = start_xvfb(f"{SCREEN_W}x{SCREEN_H}x24")
if not xvfb:
    sys.exit("Xvfb is not installed")
try:
    screen = Screen(display)
    with tempfile.TemporaryDirectory(prefix="playback-bench-") as folder:
        film = os.path.join(folder, "film.mp4")
        make_film(film)
        names = list(players)
        for run in range(RUNS):
            order = names[run % len(names):] + names[:run % len(names)]
            for name in order:
                cores, peak, shown = players[name](screen, display, film)
                results[name].append((cores, peak, shown))
                print(f"run {run + 1} {name:12} {cores:5.2f} cores, peak {peak:6.1f} MB, "
                      f"pictures shown {shown * 100:5.1f} %", flush=True)
    screen.close()
finally:
    xvfb.kill()
    xvfb.wait()


def median(name, k):
    return statistics.median(r[k] for r in results[name])


def label(name):
    """The player's name, with how it drew where that is its own choice."""
    if name == "ffplay":
        return f"ffplay (SDL renderer: {', '.join(sorted(ffplay_renderers)) or 'not reported'})"
    if name == "mpv":
        return "mpv (--vo=x11)"
    return name


print(f"{SECONDS:g} s of {FILM_W}x{FILM_H}{' (stored turned)' if TURNED else ''}{' (adjusted)' if ADJUSTED else ''} {FPS} fps with sound shown at "
      f"{SHOWN_W}x{SHOWN_H}, median of {RUNS} runs")
for name in players:
    print(f"{label(name):34} {median(name, 0):5.2f} cores, peak {median(name, 1):6.1f} MB, "
          f"pictures shown {median(name, 2) * 100:5.1f} %")
for ours in [name for name in players if name.startswith("the program")]:
    for ref in [name for name in players if not name.startswith("the program")]:
        print(f"{ours}, ratio to {label(ref)}: processor {median(ours, 0) / median(ref, 0):.2f}x, "
              f"peak memory {median(ours, 1) / median(ref, 1):.2f}x, "
              f"pictures shown {median(ours, 2) / median(ref, 2):.2f}x")
