#!/usr/bin/env python3
"""The sound device in the running program: with SDL's disk driver as the machine's sound output (it
writes what the device plays to a file at the device's pace, silence included), a clip the ffmpeg tool
made plays from the local media server with the demo's settings. Playing, the file grows; paused, the
device is let go about 3 s later and the file stops growing for the whole pause (10 s of it); played
again, the device comes back; after the clip's end, with no stream left, the file stops growing again.
A device kept open would write silence at 192 KB/s all along.

    sound_release_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, TIME_SCALE, Session, fail, quote, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]

# The device is let go this long after the last stream paused (AudioOutput::kReleaseDelay), and a busy
# machine's keeper and driver threads may come late by a few seconds more.
RELEASE_SECONDS = 3.0
LATE_SECONDS = 6.0


def clip(seconds):
    """A clip with a tone, as the ffmpeg tool makes it (its index at the front, as a served .mp4 has)."""
    with tempfile.TemporaryDirectory(prefix="sound-release-") as folder:
        path = os.path.join(folder, "Tone.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", str(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-movflags", "+faststart", path], check=True, timeout=120)
        with open(path, "rb") as f:
            return f.read()


def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def grows(path, what):
    start = size(path)
    wait_for(lambda: size(path) != start and size(path) > 0, what, 20)


def stops_growing(path, what, within, then_quiet):
    """The file stops changing within `within` seconds and stays as it is for `then_quiet` seconds more."""
    deadline = time.monotonic() + within * TIME_SCALE
    last, still_since = size(path), time.monotonic()
    while time.monotonic() - still_since < 1.0:
        time.sleep(0.1)
        now = size(path)
        if now != last:
            last, still_since = now, time.monotonic()
        if time.monotonic() > deadline:
            fail(f"{what}: the sound file still grows {within:g} s on ({last} bytes)")
    quiet_until = time.monotonic() + then_quiet
    while time.monotonic() < quiet_until:
        time.sleep(0.25)
        if size(path) != last:
            fail(f"{what}: the sound file grew again ({last} -> {size(path)} bytes): the device writes silence")
    return last


files = {"Movies/Tone.mp4": clip(16)}
folder = tempfile.mkdtemp(prefix="sound-release-out-")
raw = os.path.join(folder, "device.raw")
with Session(build, root, library=files, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES,
             env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw}) as s:
    s.play_clip("Tone")
    grows(raw, "the sound to play")

    def press(label):
        # The controls come with a tap on the picture; a press that finds them hidden is made again.
        deadline = time.monotonic() + 30 * TIME_SCALE
        while True:
            if not Session.find(s.dump(), label=label, all=True):
                s.tap_until(lambda v: (512, 300), lambda v: Session.find(v, label=label, all=True), "the controls", 30,
                            again_after=3.0)
            if s.automate(f'tap "{quote(label)}"', expect_ok=False).startswith("ok"):
                return
            if time.monotonic() > deadline:
                fail(f"{label} could not be pressed")

    press("Play/Pause")
    paused_at = time.monotonic()
    stops_growing(raw, "paused", RELEASE_SECONDS + LATE_SECONDS, 10.0)
    print(f"paused: the file stopped growing; still after {time.monotonic() - paused_at:.1f} s of pause")

    press("Play/Pause")
    grows(raw, "the sound to play again")

    # The clip plays to its end and the screen closes: no stream is left, the device goes.
    wait_for(lambda: not any(v.cls == "OVVideoView" for v in s.dump()), "the clip's end", 60)
    stops_growing(raw, "after the end", LATE_SECONDS, 5.0)
    s.stop()
print("ok")
