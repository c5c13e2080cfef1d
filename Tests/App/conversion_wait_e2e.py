#!/usr/bin/env python3
"""A download that needs the server's conversion, end to end: while the server converts the file, the
download queue says that it waits for the conversion (not a speed it cannot give); the server is
restarted meanwhile and still knows the conversion (kept beside its identity), finishes it, and the
download completes.

    conversion_wait_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, demo_media, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
WAITING = "Waiting for the conversion"

# The demo's real videos: the converted copy of "Clip B.mkv" is described by the server as a video.
library = read_files(demo_media(build, root), {}, keep=lambda relative: relative.startswith("Movies/"))
library["Series/Episode 1.mp4"] = b"\0" * 4096

with Session(build, root, library=library, server_args=("--conversion-seconds", "3600")) as s:
    s.open_server()
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip B.mkv", 30)
    s.download_from_list("Clip B")
    s.open_download_queue()
    s.wait(WAITING, 30)
    if any(v.text and v.text.startswith("Download Speed") for v in s.dump()):
        fail("the queue shows a speed while the server converts")

    # The server stops and comes back on its port, now converting quickly: it still knows the conversion.
    s.server.send_signal(signal.SIGTERM)
    if s.server.wait(timeout=30) != 0:
        fail("the server did not stop cleanly:\n" + s.server_output())
    s.server = subprocess.Popen(
        [os.path.join(s.build, "vesparo-test-server"), "--library", s.library, "--port", str(s.port),
         "--identity", os.path.join(s.folder, "server-identity"), "--conversion-seconds", "2"],
        stdout=open(s.server_log_path, "a"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    wait_for(lambda: len(re.findall(r"^listening on ", s.server_output(), re.M)) == 2 or s.server.poll() is not None,
             "the server back on its port")
    if s.server.poll() is not None:
        fail("the server did not come back:\n" + s.server_output())
    s.wait("Completed", 90)
    if any(v.text == WAITING for v in s.dump()):
        fail("the queue still waits for a conversion after the download completed")
    s.stop()
print("ok")
