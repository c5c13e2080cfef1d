#!/usr/bin/env python3
"""The browse list marks one row as the current one, end to end against the demo: in the list of
Movies the last video is played; the player goes on to the next file of the folder (Clip A) while it
covers the list, and is closed there. Back in the list, one row's name alone is drawn in the active
look (the accent colour), the row of the file played last; the one played before looks as the others.

    active_row_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DemoSession, Session, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
PANE = 300  # the home pane's width on a tablet
FIRST, NEXT = "Two Languages.mkv", "Clip A.mp4"


def accented(shot, label):
    """How many pixels of the label's text are in the accent colour (a strong blue)."""
    n = 0
    for y in range(int(label.y + 2), int(label.y + label.h - 2)):
        for x in range(int(label.x), int(label.x + min(label.w, 160))):
            r, g, b = shot.pixel(x, y)
            if b > 170 and r < 120 and 110 < g < 200:
                n += 1
    return n


def names(views):
    return [v for v in views if v.cls == "Label" and v.x > PANE and v.text and
            v.text.endswith((".mp4", ".mkv"))]


with DemoSession(build, root) as d:
    d.open_server("Demo Server", "Movies")
    d.tap_until(lambda v: next(iter(Session.find(v, cls="Label", text="Movies", all=True)[-1:]), None),
                lambda v: Session.find(v, cls="Button", label="List", all=True) and
                any(w.text == FIRST for w in v), "the folder Movies")
    d.tap_until(lambda v: Session.find(v, cls="Button", label="List"),
                lambda v: any(w.cls == "OVVideoItemTableViewCell" for w in v), "the folder's list")
    d.tap_until(lambda v: next((w for w in names(v) if w.text == FIRST), None) if not Session.find(v, label="Play", all=True) else None,
                lambda v: Session.find(v, label="Play", all=True), "the player with its play button", 30)
    d.tap_until(lambda v: Session.find(v, label="Play"), lambda v: not Session.find(v, label="Play", all=True),
                "the initial play screen to go", 15)
    # The file plays to its end and the player goes on to the next one, over the list.
    def playing_next():
        reply = d.automate("statistics", expect_ok=False).splitlines()
        shown = re.search(r"\bpictures-shown=([0-9]+)", reply[0]) if reply else None
        return reply and reply[0].startswith('"' + NEXT) and shown and int(shown.group(1)) >= 30
    wait_for(playing_next, "the next file to play", 60)
    d.tap_until(lambda v: (512, 300), lambda v: Session.find(v, label="Done", all=True), "the controls", 20, again_after=2.0)
    d.tap_until(lambda v: Session.find(v, label="Done"), lambda v: not any(w.cls == "OVVideoView" for w in v),
                "the player to close", 20)
    d.until(lambda v: len(names(v)) >= 5, "the list again")

    def looks(views):
        shot = d.screenshot()
        return {label.text: accented(shot, label) for label in names(views)}
    last = {}

    def note(views):
        last.clear()
        last.update(looks(views))
        return last
    try:
        seen = d.until(lambda v: (lambda l: l if sum(1 for n in l.values() if n > 20) == 1 and l.get(NEXT, 0) > 20 else None)(looks(v)),
                   "one row alone in the active look, the file played last", 20)
    except BaseException:
        print("accent pixels per name:", note(d.dump()))
        print("the window:", d.automate("screenshot").strip())
        raise
    print("active look:", seen)
    d.stop()

print("ok")
