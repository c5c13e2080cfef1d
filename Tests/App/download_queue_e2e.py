#!/usr/bin/env python3
"""A download end to end, against the local media server serving its library's files slowly enough
to be watched: in "Movies" a video's row is swiped and Download tapped; the download queue, opened
from the main menu, shows the transfer under the server's name, pauses and resumes it from its
header, and moves it to "Completed"; its toolbar opens "Downloaded Files", which lists the file over
the storage summary.

    download_queue_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Session, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
SIZE = 1280 * 1024  # reads 1.25 MB
library = dict(DEFAULT_LIBRARY)
library["Movies/Clip A.mp4"] = bytes((i * 7 + 3) % 251 for i in range(SIZE))

# 64 KB a second: the transfer takes about 20 s, time enough to pause it on a busy machine.
with Session(build, root, library=library, server_args=["--download-rate", str(64 * 1024)]) as s:
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A.mp4", 30)
    s.download_from_list("Clip A.mp4")

    # The main menu's download row opens the queue.
    s.open_download_queue()
    s.wait("Test Server", 10)
    s.wait("Pause", 10)
    s.automate('tap "Pause"')
    s.wait("Paused - Test Server", 10)
    s.wait("Resume", 10)
    s.automate('tap "Resume"')
    s.wait("Test Server", 10)
    s.wait("Completed", 60)
    # The finished file is listed under Completed, in the home pane (the browse pane is at x 300).
    if not [v for v in s.dump() if v.text == "Clip A.mp4" and v.x < 300]:
        fail("the completed file is not listed in the queue")
    # Stored with the library file's bytes.
    folder = os.path.join(s.home, "Documents", "StoredFiles")
    stored = [n for n in os.listdir(folder) if n.endswith("-Clip A.mp4")] if os.path.isdir(folder) else []
    if len(stored) != 1:
        fail(f"stored files: {os.listdir(folder) if os.path.isdir(folder) else 'none'}")
    with open(os.path.join(folder, stored[0]), "rb") as f:
        if f.read() != library["Movies/Clip A.mp4"]:
            fail("the stored file differs from the library's")

    # The toolbar's button opens the downloaded files: the file, and the summary row.
    buttons = [v for v in s.dump() if v.cls == "Button" and v.text == "Downloaded Files"]
    if not buttons:
        fail("no Downloaded Files button in the queue's toolbar")
    s.tap(buttons[-1])
    pattern = re.compile(r"[\d.]+ (bytes|MB|GB) used, [\d.]+ (bytes|MB|GB) free")
    summary = wait_for(lambda: [v for v in s.dump() if v.text and pattern.fullmatch(v.text)], "the storage summary")
    used = summary[-1].text.split(" used, ")[0]
    if used != "1.25 MB":
        fail(f"the summary reads {summary[-1].text!r}, expected 1.25 MB used")
    # The browse pane shows the downloaded files now, not "Movies".
    wait_for(lambda: [v for v in s.dump() if v.text == "Clip A.mp4" and v.x >= 300] and
             not [v for v in s.dump() if v.text == "Clip B.mkv"], "the downloaded file alone in the folder")
    s.stop()
print("ok")
