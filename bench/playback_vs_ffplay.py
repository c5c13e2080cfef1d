#!/usr/bin/env python3
"""Playback cost against ffplay: a 1920x1080 30 fps H.264 film played for SECONDS in a 1024x576 picture
on a virtual X display (Xvfb), first by ffplay, then by the program (its desktop window, the film served by
the local media server and started through the automation channel). For each player: the processor
seconds (user + system) and the peak resident memory of the player's own process, read from /proc, and
the ratio of the program's figures to ffplay's.

    bench/playback_vs_ffplay.py BUILD_DIR SOURCE_DIR [SECONDS]
"""
import os
import subprocess
import sys
import tempfile
import time

root_dir = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(root_dir, "Tests", "App"))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, start_xvfb  # noqa: E402

build = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30
TICKS = os.sysconf("SC_CLK_TCK")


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
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=s=1920x1080:r=30:d={SECONDS + 15:g}", "-c:v", "libx264", "-preset", "veryfast",
                    "-crf", "23", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path], check=True)


def ffplay(display, film):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    player = subprocess.Popen(["ffplay", "-hide_banner", "-loglevel", "error", "-an", "-x", "1024", "-y", "576",
                               "-left", "0", "-top", "96", "-noborder", film], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(SECONDS)
    result = figures(player.pid)
    player.kill()
    player.wait()
    return result


def program(display, film):
    with open(film, "rb") as f:
        library = {"Movies/Film.mp4": f.read()}
    with Session(build, root_dir, library=library, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES,
                 display=display) as s:
        s.open_server("Test Server", "Movies")
        s.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith("Film")] or [None])[-1])
        start_cpu, _ = figures(s.program.pid)
        time.sleep(SECONDS)
        cpu, peak = figures(s.program.pid)
        s.stop()
    return cpu - start_cpu, peak


xvfb, display = start_xvfb("1024x768x24")
try:
    with tempfile.TemporaryDirectory(prefix="playback-bench-") as folder:
        film = os.path.join(folder, "film.mp4")
        make_film(film)
        ref_cpu, ref_peak = ffplay(display, film)
        cpu, peak = program(display, film)
finally:
    xvfb.kill()
    xvfb.wait()
print(f"{SECONDS:g} s of 1920x1080 30 fps shown at 1024x576")
print(f"ffplay:      {ref_cpu:6.2f} s processor ({ref_cpu / SECONDS:.2f} cores), peak {ref_peak:6.1f} MB")
print(f"the program: {cpu:6.2f} s processor ({cpu / SECONDS:.2f} cores), peak {peak:6.1f} MB")
print(f"ratio:       processor {cpu / ref_cpu:.2f}x, peak memory {peak / ref_peak:.2f}x")
