#!/usr/bin/env python3
"""A download end to end, against the local media server serving its library's files slowly enough
to be watched: in "Movies" a video's player screen opens the download options in their popover (the
dark panel, the rows on the panel colour with light titles, Download in the accent, probed on a
screenshot), which close again; the video's row is swiped and Download tapped; the download queue, opened
from the main menu, shows the transfer under the server's name, pauses and resumes it from its
header, and moves it to "Completed"; its toolbar opens "Downloaded Files", which lists the file over
the storage summary.

    download_queue_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Session, fail, near, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def real_clip():
    """A real video of about 1.25 MB (the server describes files as they are: only a video downloads as
    one), made by the ffmpeg tool."""
    with tempfile.TemporaryDirectory(prefix="download-queue-media-") as folder:
        path = os.path.join(folder, "Clip A.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=25:duration=10", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=10",
                        "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "900k",
                        "-maxrate", "900k", "-bufsize", "900k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
                        "-shortest", path], check=True)
        with open(path, "rb") as f:
            return f.read()


library = dict(DEFAULT_LIBRARY)
library["Movies/Clip A.mp4"] = real_clip()
# The stylesheet's colours (Resources/stylesheet.vss): the popover's panel, the rows', the accent.
POPOVER, PANEL, ACCENT = (0x22, 0x22, 0x24), (0x2c, 0x2c, 0x2e), (0x2f, 0x9b, 0xe3)


def label(views, text):
    """The front-most view showing the text (a label of any kind), or None."""
    hits = [v for v in views if v.text == text and v.cls.endswith("Label")]
    return hits[-1] if hits else None


def light_across(shot, view):
    """How many points along the middle of the view are light (text drawn on the dark panel)."""
    y = view.y + view.h / 2
    return sum(1 for i in range(int(view.w)) if min(shot.pixel(view.x + i, y)) > 150)


def check_download_popover(s):
    """The player screen of Clip A (a server file) opened from the folder; its Download button shows the
    download options in their popover, whose look is probed; a tap beside the popover closes it and Done
    closes the player."""
    row = [v for v in s.dump() if v.text and v.text.startswith("Clip A")][-1]
    s.tap_until(lambda v: row if not Session.find(v, label="Play", all=True) else None,
                lambda v: Session.find(v, label="Play", all=True), "the player with its play button", 30)
    # The controls take touches once the player has grown to its place.
    s.until(lambda views: [v for v in Session.find(views, label="Play", all=True)
                           if abs(v.w - 470) < 1 and abs(v.center[0] - 512) < 1], "the play button at rest", 15)
    views = s.tap_until(lambda v: Session.find(v, label="Download"),
                        lambda v: label(v, "Estimated Size") and label(v, "Convert") and v, "the download popover")
    # At rest once the rows stay put.
    last = {}

    def at_rest(views):
        title = label(views, "Estimated Size")
        where = (round(title.x), round(title.y)) if title else None
        same = where is not None and last.get("at") == where
        last["at"] = where
        return views if same else None
    views = s.until(at_rest, "the download popover to come to rest", 15)
    shot = s.screenshot()
    title = label(views, "Estimated Size")
    slider = Session.find(views, cls="Slider")
    download = [v for v in views if v.cls == "OVButton" and v.text == "Download"]
    if not download:
        fail("no Download button in the popover")
    download = download[-1]
    checks = {
        "the panel below the buttons": (shot.pixel(download.x + 2, download.y + download.h + 12), POPOVER),
        "the size row behind its title": (shot.pixel(title.x - 6, title.y + title.h / 2), PANEL),
        "the quality row beside the slider": (shot.pixel(slider.x - 6, slider.y + 2), PANEL),
        "the Download button": (shot.pixel(download.x + 3, download.y + download.h / 2), ACCENT),
    }
    for what, (actual, expected) in checks.items():
        if not near(actual, expected, 6):
            fail(f"{what} reads {actual}, expected {expected}")
    for what, view in (("Estimated Size", title), ("the Download button", download)):
        if light_across(shot, view) < 3:
            fail(f"no light text across {what}")
    # A tap beside the popover closes it; Done closes the player and the folder shows again.
    s.tap_until(lambda v: (300, 600) if label(v, "Estimated Size") else None,
                lambda v: not label(v, "Estimated Size"), "the popover to close", 15)
    s.tap_until(lambda v: Session.find(v, label="Done") if Session.find(v, label="Done", all=True) else None,
                lambda v: not Session.find(v, label="Play", all=True), "the player to close", 15)
    # The player's closing takes no touches until it is over: the list's button is tapped again when
    # nothing came of it (List and Grid are separate buttons, a second tap does no harm).
    s.tap_until(lambda v: Session.find(v, label="List"),
                lambda v: any(x.cls == "OVVideoItemTableViewCell" for x in v), "the folder's list", 20)


# 64 KB a second: the transfer takes about 20 s, time enough to pause it on a busy machine.
with Session(build, root, library=library, server_args=["--download-rate", str(64 * 1024)]) as s:
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A.mp4", 30)
    check_download_popover(s)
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
    expected = f"{len(library['Movies/Clip A.mp4']) / (1024 * 1024):.2f} MB"
    if used != expected:
        fail(f"the summary reads {summary[-1].text!r}, expected {expected} used")
    # The browse pane shows the downloaded files now, not "Movies".
    wait_for(lambda: [v for v in s.dump() if v.text == "Clip A.mp4" and v.x >= 300] and
             not [v for v in s.dump() if v.text == "Clip B.mkv"], "the downloaded file alone in the folder")
    s.stop()
print("ok")
