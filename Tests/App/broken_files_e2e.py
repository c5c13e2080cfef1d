#!/usr/bin/env python3
"""Files that cannot play, in the running program with the demo's server and settings (".mp4" streamed as
it is, other files converted by the server as they are played): an empty .mp4, one the ffmpeg tool made
cut short in its pictures, and a .mkv cut short the same way. A tap on each and on Play ends with the
player screen's alert "Playback failed for NAME\\n\\nWHAT" (never a player that fades out without a word),
WHAT in plain words that say what is known of the file (empty, or not readable where it breaks off) and
never blame the server for it; the decoding library's own words go to the log file, not to the alert and
not to the terminal. The folder's row of a file the server could not read says why in words too.

    broken_files_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, fail  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def cut_clip(extension):
    """Eight seconds of pictures and tone (an .mp4 with its index at the front), cut after 40 % of its bytes."""
    with tempfile.TemporaryDirectory(prefix="broken-files-") as folder:
        path = os.path.join(folder, "Whole." + extension)
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        *(["-movflags", "+faststart"] if extension == "mp4" else []), path], check=True, timeout=120)
        with open(path, "rb") as f:
            whole = f.read()
    return whole[:len(whole) * 2 // 5]


def terminal(session):
    path = os.path.join(session.folder, "stderr.txt")
    return open(path, errors="replace").read() if os.path.exists(path) else ""


# The library's own texts, which belong in the log file only.
LIBRARY_WORDS = ("Server returned", "Invalid data found", "End of file", "Input/output error", "(error -")
# A line the library writes itself starts with the name and address of what writes it.
LIBRARY_LINE = re.compile(r"\[[\w,]+ @ 0x[0-9a-f]+\]")
# Words that put the fault on the server.
SERVER_BLAMED = ("the server refused", "the server did not", "the server ran into")

cases = [
    # (file, the alert's message; None: only that an alert comes, in plain words)
    ("Empty.mp4", "Playback failed for Empty.mp4\n\nThe media could not be opened (the file is empty)."),
    # The server converts it as it is played, and cannot read it past where it breaks off.
    ("Cut.mkv", "Playback failed for Cut.mkv\n\n"
                "A part of the stream could not be loaded (the server could not read that part of the file)."),
    # Its words depend on where the cut falls.
    ("Cut.mp4", None),
]
files = {"Movies/Empty.mp4": b"", "Movies/Cut.mp4": cut_clip("mp4"), "Movies/Cut.mkv": cut_clip("mkv")}
with Session(build, root, library=files, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES) as s:
    for name, wanted in cases:
        s.play_clip(name)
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
        for words in LIBRARY_WORDS + SERVER_BLAMED:
            if words in message:
                fail(f"{name}: the alert says {words!r}: {message!r}")
        s.automate('answer "Continue"')
        # Its Continue closes the player screen (never a black player left behind), and the next file
        # is tapped in the folder.
        s.until(lambda views: not any(v.cls == "OVVideoView" for v in views) and views,
                f"{name}: the player screen to close", 30)
        if name == "Empty.mp4":
            # Its row in the folder: the server's words for it, not the library's.
            rows = [v.text for v in s.dump() if v.cls == "Label" and v.text and v.text.startswith("Could not parse")]
            if rows != ["Could not parse file: the file is empty"]:
                fail(f"the empty file's row does not say it is empty: {rows}")

    # The library's words are in the log file, and nowhere on the terminal.
    log = s.console()
    if "Invalid data found when processing input" not in log:
        fail("the library's words for the empty file are not in the log")
    said = [line for line in terminal(s).splitlines()
            if any(words in line for words in LIBRARY_WORDS) or LIBRARY_LINE.search(line)]
    if said:
        fail("the library's words on the terminal:\n" + "\n".join(said))
    s.stop()
print("ok")
