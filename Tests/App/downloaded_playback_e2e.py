#!/usr/bin/env python3
"""A downloaded video plays from the device: Clip A of the demo library (real video made by the ffmpeg
tool) is downloaded through its row's swipe; once the download queue lists it as completed, the server's
copy is taken away, and the file opened from the queue's "Downloaded Files" plays in the player screen,
showing the very picture the ffmpeg tool decodes from the clip. The folder's storage summary row wears
the list's look.

    downloaded_playback_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, near, wait_for  # noqa: E402
from videoshots import demo_library, wait_for_clip_a  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
files, decoded = demo_library(build, root)
with Session(build, root, library=files) as s:
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A", 30)
    s.download_from_list("Clip A")

    # The main menu's download row opens the queue.
    s.open_download_queue()
    s.wait("Completed", 60)
    folder = os.path.join(s.home, "Documents", "StoredFiles")
    stored = [n for n in os.listdir(folder) if n.endswith("-Clip A.mp4")] if os.path.isdir(folder) else []
    if len(stored) != 1:
        fail(f"stored files: {os.listdir(folder) if os.path.isdir(folder) else 'none'}")

    # From here on the server has no Clip A to give: what plays is the device's copy.
    os.remove(os.path.join(s.library, "Movies", "Clip A.mp4"))
    shutil.rmtree(os.path.join(s.library, "HLS", "Clip A"), ignore_errors=True)

    buttons = [v for v in s.dump() if v.cls == "Button" and v.text == "Downloaded Files"]
    if not buttons:
        fail("no Downloaded Files button in the queue's toolbar")
    s.tap(buttons[-1])
    # The browse pane (right of x 300) lists the downloaded file alone.
    wait_for(lambda: [v for v in s.dump() if v.text and v.text.startswith("Clip A") and v.x >= 300] and
             not [v for v in s.dump() if v.text and v.text.startswith("Clip B")], "the downloaded file in the folder")
    # The storage summary's row is drawn in the list's dark look, its text in the list's light one.
    summary = wait_for(lambda: [v for v in s.dump() if v.text and " used, " in v.text], "the storage summary")[-1]
    shot = s.screenshot()
    row_colour, text_colour = shot.pixel(summary.x + 8, summary.y + summary.h / 2), (0xF2, 0xF2, 0xF7)
    if not near(row_colour, (0x1C, 0x1C, 0x1E), 8):
        fail(f"the storage summary's row is {row_colour}, not the list's background")
    if not any(near(shot.pixel(x, y), text_colour, 40) for x in range(int(summary.x), int(summary.x + summary.w), 2)
               for y in range(int(summary.y), int(summary.y + summary.h), 2)):
        fail("the storage summary's text is not drawn in the list's text colour")
    s.tap_until(lambda views: [v for v in views if v.text and v.text.startswith("Clip A") and v.x >= 300][-1],
                lambda views: Session.find(views, label="Play", all=True), "the player screen of the downloaded file",
                30, again_after=3.0)
    # The play button takes no touch while the screen still grows: tapped until it goes.
    s.tap_until(lambda views: Session.find(views, label="Play", all=True)[-1] if Session.find(views, label="Play", all=True) else None,
                lambda views: not Session.find(views, label="Play", all=True), "the play button to start playback", 30,
                again_after=2.0)
    wait_for_clip_a(s, decoded)
    s.stop()
print("ok")
