#!/usr/bin/env python3
"""Files that cannot play, in the running program with the demo's server and settings (".mp4" streamed as
it is): an empty .mp4 and one the ffmpeg tool made, cut short in its pictures. A tap on each and on Play
ends with the player screen's alert "Playback failed for NAME\\n\\nWHAT" (never a player that fades out
without a word), WHAT in plain words; the decoding library's own words go to the log, not to the alert.

    broken_files_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, fail  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def cut_clip():
    """Eight seconds of pictures and tone, its index at the front, cut after 40 % of its bytes."""
    with tempfile.TemporaryDirectory(prefix="broken-files-") as folder:
        path = os.path.join(folder, "Whole.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-movflags", "+faststart", path], check=True, timeout=120)
        with open(path, "rb") as f:
            whole = f.read()
    return whole[:len(whole) * 2 // 5]


# The library's own texts, which belong in the log only.
LIBRARY_WORDS = ("Server returned", "Invalid data found", "End of file", "Input/output error")

cases = [
    # (file, the alert's message)
    ("Empty.mp4", "Playback failed for Empty.mp4\n\nThe media could not be opened (the server refused to send it)."),
    ("Cut.mp4", None),  # its words depend on where the cut falls; only that an alert comes, in plain words
]
files = {"Movies/Empty.mp4": b"", "Movies/Cut.mp4": cut_clip()}
with Session(build, root, library=files, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES) as s:
    for name, wanted in cases:
        s.play_clip(os.path.splitext(name)[0])
        reply = s.automate('wait "Playback failed for" 60', expect_ok=False)
        if not reply.startswith("ok"):
            fail(f"{name}: no playback-failed alert: {reply.strip()}\n" + "\n".join(map(repr, s.dump())))
        alert = s.automate("alert")
        message = next((line[len("message "):] for line in alert.splitlines() if line.startswith("message ")), "")
        # The channel writes the message quoted, with its line breaks as \n.
        message = message.strip('"').replace("\\n", "\n")
        if wanted is not None and message != wanted:
            fail(f"{name}: the alert says {message!r}, wanted {wanted!r}")
        if not message.startswith(f"Playback failed for {name}\n\n"):
            fail(f"{name}: the alert says {message!r}")
        for words in LIBRARY_WORDS:
            if words in message:
                fail(f"{name}: the library's own words reach the alert: {message!r}")
        s.automate('answer "Continue"')
        if name == "Empty.mp4":
            # Nothing played: its Continue closes the player screen, and the next file is tapped in the folder.
            s.until(lambda views: not any(v.cls == "OVVideoView" for v in views) and views,
                    "the player screen to close", 30)
    if "Server returned 4XX Client Error" not in s.console():
        fail("the library's words for the empty file are not in the log")
    s.stop()
print("ok")
