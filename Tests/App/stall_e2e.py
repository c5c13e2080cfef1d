#!/usr/bin/env python3
"""A stream that stalls goes on where it stopped, end to end: the program started headless on a tablet plays
a 10 s clip (a moving test picture, made under $TMPDIR by the ffmpeg tool) from a media server that stops
sending it partway: played as it is, the file's bytes stop at 40 % (--hold-file-at); converted, its third
2 s segment stops halfway (--hold-segment 2). Once the player shows "Loading…" the server lets go (SIGUSR2)
and the clip plays to its end. The program's line for the item then says that it waited: none of its
pictures dropped as late, one stall, and the pictures shown nearly all ffprobe counts (a window on a busy
machine may pass over a picture now and then, which is no late one; the media suite's stall test counts
them exactly). Before, the clock ran on while the player waited, and the pictures it had missed came late
and were dropped.

    stall_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, Session, cut_hls, encode_clip, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
NAME = "Stall Clip"
LOADING = "Loading\u2026"


def library(converted):
    """The clip, and for the converted case its HLS cut beside it (as a converting server has it), read back
    as the fixture's files; and the number of its pictures as ffprobe counts them."""
    with tempfile.TemporaryDirectory(prefix="stall-media-") as folder:
        path = os.path.join(folder, "Movies", NAME + ".mp4")
        os.makedirs(os.path.dirname(path))
        encode_clip(path, "testsrc2=size=320x180", 10)
        if converted:
            hls = os.path.join(folder, "HLS", NAME)
            os.makedirs(hls)
            cut_hls(path, hls)
        count = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path],
                               check=True, capture_output=True, text=True, timeout=120).stdout.strip()
        return read_files(folder, {}), int(count), os.path.getsize(path)


for converted in (False, True):
    files, pictures, size = library(converted)
    if converted:
        args, preferences, fetched = ("--hold-segment", "2"), None, "/seg002.ts"
    else:
        args, preferences, fetched = ("--hold-file-at", str(size * 2 // 5)), DEMO_PREFERENCES, "/itemDirectStream"
    with Session(build, root, library=files, server_args=args, preferences=preferences) as s:
        s.play_clip(NAME)
        wait_for(lambda: any(fetched in line for line in s.server_lines("fetch: ")), f"a request of {fetched}", 60)
        s.until(lambda views: Session.find(views, cls="Label", text=LOADING, all=True), "Loading… while the player waits",
                60)
        s.server.send_signal(signal.SIGUSR2)
        line = wait_for(lambda: [l for l in s.console().splitlines() if f'Played "{NAME}' in l],
                        "the clip to play to its end", 120)[-1]
        fields = {k: int(v) for k, v in re.findall(r"([a-z-]+)=([0-9]+)", line)}
        print(("converted: " if converted else "as it is: ") + line.strip())
        if fields.get("stalls") != 1:
            fail(f"not one stall: {line}")
        if fields.get("pictures-dropped-late", -1) != 0:
            fail(f"pictures dropped late after the stall: {line}")
        if fields.get("pictures-shown", 0) < pictures * 0.95:
            fail(f"fewer than 95 % of {pictures} pictures shown: {line}")
        s.stop()

print("ok")
