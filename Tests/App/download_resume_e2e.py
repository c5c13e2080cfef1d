#!/usr/bin/env python3
"""Downloads that carry on by themselves after their server comes back, in the running program against
the local media server: two library files are downloaded slowly (the server's download rate option);
the server is stopped mid-transfer, the queue keeps both files among its active downloads (none fails),
and 30 s later the server starts again on the same port, knowing nothing of the transfers. Without a
touch both files are stored within 10 s of its return, byte for byte the library's (SHA-256 by
hashlib), and the server's output shows each continued with a range from the bytes the program held.

    download_resume_e2e.py BUILD_DIR SOURCE_DIR
"""
import hashlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Session, fail, run_ahead, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
# What is judged is how soon the program takes the transfers up again, not the share of the processors
# a busy machine leaves it: the program and the server (started from here) run ahead of other work
# where the system lets this test ask for it.
run_ahead()
FILES = ("Movies/Clip A.mp4", "Movies/Clip C.mp4")


def video(seconds, pattern):
    """A real H.264 video of about 2.5 MB (the server describes its files as they are), made by the
    ffmpeg tool."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "clip.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        f"{pattern}=size=640x360:rate=25:duration={seconds}", "-c:v", "libx264", "-preset",
                        "ultrafast", "-b:v", "1M", "-pix_fmt", "yuv420p", out], check=True, timeout=120)
        with open(out, "rb") as f:
            return f.read()


library = dict(DEFAULT_LIBRARY)
for path, pattern in zip(FILES, ("testsrc2", "testsrc")):
    library[path] = video(20, pattern)
OUTAGE = 30


def partial_sizes(home):
    folder = os.path.join(home, "tmp")
    return [os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)
            if name.startswith("download-")] if os.path.isdir(folder) else []


def stored_files(home):
    folder = os.path.join(home, "Documents", "StoredFiles")
    names = os.listdir(folder) if os.path.isdir(folder) else []
    return {path: os.path.join(folder, name) for path in FILES for name in names
            if name.endswith("-" + os.path.basename(path))}


def start_server(s, log):
    """The media server again on the port it had, with its identity (the pin the program holds) and
    without the rate limit."""
    s.server = subprocess.Popen(
        [os.path.join(s.build, "vesparo-test-server"), "--library", s.library, "--port", str(s.port),
         "--identity", os.path.join(s.folder, "server-identity")],
        stdout=open(log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    wait_for(lambda: re.search(r"^listening on ", open(log).read(), re.M) or s.server.poll() is not None,
             "the media server's return")
    if s.server.poll() is not None:
        fail("the media server did not start again:\n" + open(log).read())
    s.server_log_path = log


with Session(build, root, library=library, server_args=["--download-rate", "250000"]) as s:
    s.open_server()
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A.mp4", 30)
    for path in FILES:
        s.download_from_list(os.path.basename(path))
    s.open_download_queue()

    # Both transfers under way, well short of their ends, when the server stops.
    wait_for(lambda: len(s.server_lines("download: ")) >= 2 and
             len([n for n in partial_sizes(s.home) if n >= 200_000]) >= 2, "both transfers under way", 60)
    s.server.send_signal(signal.SIGTERM)
    s.server.wait(timeout=30)
    stopped = time.monotonic()
    if stored_files(s.home):
        fail("a file was stored before the server stopped: the transfers were too fast to be cut")

    # Away for 30 s: nothing is stored, nothing fails; the queue keeps both files as active downloads.
    while time.monotonic() < stopped + OUTAGE:
        if stored_files(s.home):
            fail("a file was stored while the server was away")
        shown = [v.text for v in s.dump() if v.text]
        if "Failed" in shown:
            fail("a download failed while the server was away")
        if not all(os.path.basename(path) in shown for path in FILES) or \
                not any(text.startswith("Download Speed: ") for text in shown):
            fail(f"the queue no longer lists both files as active downloads: {shown}")
        time.sleep(0.5)
    held = partial_sizes(s.home)

    start_server(s, os.path.join(s.folder, "server-2.log"))
    returned = time.monotonic()
    wait_for(lambda: len(stored_files(s.home)) == len(FILES), "both files stored within 10 s of the return", 10)
    print(f"stored {time.monotonic() - returned:.1f} s after the server's return")

    for path, stored in stored_files(s.home).items():
        with open(stored, "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != hashlib.sha256(library[path]).hexdigest():
                fail(f"{stored} differs from the library's {path}")
    # Each continued from the bytes held, by a range; nothing sent whole again.
    lines = s.server_lines("download: ")
    resumed = [re.fullmatch(r"(\S+) 206 from (\d+) \(Range: bytes=(\d+)-\)", line) for line in lines]
    if not all(resumed) or len({m.group(1) for m in resumed}) != len(FILES):
        fail(f"the returned server's downloads: {lines}")
    offsets = sorted(int(m.group(2)) for m in resumed)
    if any(m.group(2) != m.group(3) for m in resumed) or sorted(held) != offsets:
        fail(f"ranges {offsets} are not the bytes held {sorted(held)}")
    s.wait("Completed", 30)
    s.stop()
print("ok")
