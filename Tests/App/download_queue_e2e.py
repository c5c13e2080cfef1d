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
    # The folder opens as a grid: its list has the rows that swipe.
    s.tap(Session.find(s.dump(), cls="Button", label="List"))
    wait_for(lambda: any(v.cls == "OVVideoItemTableViewCell" for v in s.dump()), "the folder's list")

    # Swiped open, the row shows its Download button.
    row = Session.find(s.dump(), text="Clip A.mp4")
    y = row.y + row.h / 2
    s.automate(f"swipe {row.x + row.w + 150:.0f} {y:.0f} {row.x:.0f} {y:.0f} 0.4")
    button = wait_for(lambda: [v for v in s.dump() if v.cls == "OVSwipeableTableViewCellButton" and v.text == "Download"],
                      "the row's Download button")
    s.tap(button[-1])
    s.wait("File was added to download queue.", 20)

    # The main menu's download row (its title follows the transfers) opens the queue.
    def menu_row():
        hits = [v for v in s.dump() if v.cls == "Label" and v.text and
                (v.text == "Download Queue" or v.text.startswith("Downloading "))]
        return hits[-1] if hits else None
    s.tap(wait_for(menu_row, "the main menu's download row"))
    wait_for(lambda: any(v.text and v.text.startswith("Download Speed: ") for v in s.dump()), "the speed row")
    # The push has ended once the menu's rows have left the window: taps reach the screen then.
    wait_for(lambda: not any(v.text == "History" for v in s.dump()), "the end of the push")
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
