#!/usr/bin/env python3
"""Pulling a folder's list down to its search row, end to end against the local media server: a folder of
23 videos, taller than the window, in list view. One video in its middle is played and the player closed;
the folder, opened again, shows that current row in the middle of the window. Slow pulls then scroll the
list up row by row (it never moves the other way) until the search row ("Search this folder") shows at
the top. A pull on past the top (with the search row shown), and a quick pull from the first row, refresh
the folder: the list stays at its top, showing its first videos, and is not thrown back down to the
current row or to its end.

    list_pull_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, encode_clip, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]

PANE = 300       # the home pane's width on a tablet: the folder's list lies right of it
X = 600          # where the finger pulls, over the list
COUNT, CURRENT = 23, 11
NAME = re.compile(r"^Video (\d\d)\.mp4$")
# Long enough that the player never goes on to the next file while the test plays this one.
SECONDS = 120


def library():
    """23 copies of one small clip (the ffmpeg tool's), each a video the server describes as it is."""
    with tempfile.TemporaryDirectory(prefix="list-pull-media-") as folder:
        path = os.path.join(folder, "clip.mp4")
        encode_clip(path, "testsrc2=size=160x90", SECONDS, preset="ultrafast")
        with open(path, "rb") as f:
            data = f.read()
    return {f"Many/Video {i:02d}.mp4": data for i in range(COUNT)}


def rows(views):
    """The videos of the list, top to bottom: (y of the name, number)."""
    found = [(v.y, int(NAME.match(v.text).group(1))) for v in views
             if v.cls == "Label" and v.x >= PANE and v.text and NAME.match(v.text)]
    return sorted(found)


def top_of_list(views):
    """The pane's top edge: the bottom of its bar (the folder's name in it)."""
    bar = [v for v in views if v.cls == "Button" and v.label == "List"]
    return bar[-1].y + bar[-1].h if bar else 64


def first_shown(views):
    """The number of the highest video whose name shows below the bar (None without one)."""
    edge = top_of_list(views)
    shown = [n for y, n in rows(views) if y >= edge - 1]
    return shown[0] if shown else None


def search_row(views):
    """The list's search bar when it shows at the top of the list, else None."""
    edge = top_of_list(views)
    bars = [v for v in views if v.cls == "SearchBar" and v.x >= PANE and abs(v.y - edge) < 2]
    return bars[-1] if bars else None


def at_rest(s, what):
    """The dump once the list stands still: no refresh header over it, and its rows where they were in
    the dump before."""
    last = {}

    def still(views):
        header = [v for v in views if v.cls == "OVTableViewRefresh" and v.x >= PANE]
        where = tuple(rows(views)[:3])
        same = last.get("at") == where
        last["at"] = where
        return views if same and where and not any(v.h > 0 for v in header) else None
    return s.until(still, what, 30)


def folder_loads(s):
    return len(s.server_lines("call: loadItems"))


def pull_past_the_top(s, command, what):
    """A pull that goes on past the top of the list: the folder is loaded again (the refresh), and once
    it is in and the list at rest, the list shows its first video at its top."""
    before = folder_loads(s)
    s.automate(command)
    wait_for(lambda: folder_loads(s) > before, f"the folder to load again after {what}", 30)
    views = at_rest(s, f"the list at rest after {what}")
    first = first_shown(views)
    if first != 0:
        fail(f"after {what} the list shows video {first} first, not its first video "
             f"(the current row is {CURRENT}, the last {COUNT - 1}): {rows(views)}")


def main():
    with Session(build, root, library=library()) as s:
        s.open_server(shows="Many")
        s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Many", all=True) if w.x < PANE), None),
                    lambda v: rows(v), "the folder's videos")
        s.tap_until(lambda v: Session.find(v, cls="Button", label="List"),
                    lambda v: any(w.cls == "OVVideoItemTableViewCell" for w in v), "the folder's list")

        # The current row: a video in the middle of the folder, played. The list is scrolled up until
        # its row shows, the row is opened and played, and the player closed.
        def current_row(views):
            hits = [v for v in views if v.cls == "Label" and v.x >= PANE and v.text == f"Video {CURRENT}.mp4"
                    and 150 < v.y < 600]
            return hits[-1] if hits else None
        for _ in range(10):
            if current_row(at_rest(s, "the list before the current row shows")):
                break
            s.automate(f"drag {X} 500 {X} 300 0.8 0.3")
        s.tap_until(lambda v: current_row(v) if not Session.find(v, label="Play", all=True) else None,
                    lambda v: Session.find(v, label="Play", all=True), "the player with its play button", 30)
        s.tap_until(lambda v: Session.find(v, label="Play"), lambda v: not Session.find(v, label="Play", all=True),
                    "the initial play screen to go", 15)
        s.tap_until(lambda v: (512, 300), lambda v: Session.find(v, label="Done", all=True), "the controls", 20,
                    again_after=2.0)
        s.tap_until(lambda v: Session.find(v, label="Done"), lambda v: not any(w.cls == "OVVideoView" for w in v),
                    "the player to close", 20)

        # The folder opened again (from another folder of the menu): it shows its current row in the
        # middle of the window, far from its top.
        s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Downloaded Files", all=True)
                                    if w.x < PANE), None),
                    lambda v: not rows(v), "another folder")
        s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Many", all=True) if w.x < PANE), None),
                    lambda v: rows(v), "the folder again")
        views = at_rest(s, "the folder opened again")
        shown = [n for _, n in rows(views)]
        if CURRENT not in shown or first_shown(views) in (None, 0):
            fail(f"the folder opened again shows {shown}, not its current row {CURRENT} away from its top")

        # Slow pulls: the list scrolls up row by row, never down, until the search row shows.
        first = first_shown(views)
        for _ in range(20):
            s.automate(f"drag {X} 300 {X} 400 0.8 0.3")
            views = at_rest(s, "the list after a slow pull")
            now = first_shown(views)
            if now is None or now > first:
                fail(f"a slow pull moved the list down: video {first} was first, now {now}: {rows(views)}")
            first = now
            if search_row(views):
                break
        else:
            fail(f"the search row never showed after slow pulls: {rows(views)}")
        if first != 0:
            fail(f"the search row shows above video {first}, not above the first video")

        # On past the top, the search row shown: a refresh, and the list stays at its top.
        pull_past_the_top(s, f"drag {X} 200 {X} 600 0.5 0.3", "a pull past the open search row")
        # A quick pull from the first row, lifted while it moves: the same.
        pull_past_the_top(s, f"drag {X} 200 {X} 520 0.2 0", "a quick pull from the first row")
        s.stop()


main()
print("ok")
