#!/usr/bin/env python3
"""The phone's item menu end to end: the program started headless with the phone profile opens
Movies and Clip A; the menu shows under the video in portrait (the file name, then "Audio",
"Subtitles", "Video", "Download"); a tap on "Audio" turns its row into a title bar with "Back" over
the item's sound pane while the other rows fade; "Back" brings the rows back; and a swipe from the
screen's left edge does the same after "Audio" is opened again.

    phone_menu_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import ITEM_MENU_ROWS, Session, fail, front_label, front_label_starting  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def clip_a(views):
    return front_label_starting(views, "Clip A")


def menu_at_rest(s):
    """Waits until the menu shows all its rows under the video and stays put (the opening and the
    rows' fly-in are over); the dump of that moment."""
    last = {}

    def settled(views):
        rows = [front_label(views, t) for t in ITEM_MENU_ROWS]
        if None in rows or front_label(views, "Back"):
            return None
        where = {t: (round(v.x), round(v.y)) for t, v in zip(ITEM_MENU_ROWS, rows)}
        same = where == last
        last.clear()
        last.update(where)
        return views if same else None
    return s.until(settled, "the menu's rows to come to rest", 30)


with Session(build, root, profile={"idiom": "phone"}) as s:
    keep = os.environ.get("OV_KEEP_RENDERS")
    s.open_server(shows="Movies")
    s.tap_until(lambda v: front_label(v, "Movies"), clip_a, "the folder Movies")
    # The tapped row opens the player; the menu lies under the video.
    s.tap_until(lambda v: clip_a(v) if not Session.find(v, cls="OVVideoView", all=True) else None,
                lambda v: Session.find(v, cls="OVVideoView", all=True), "the player screen")
    views = menu_at_rest(s)
    window = views[0]
    video = Session.find(views, cls="OVVideoView")
    audio = front_label(views, "Audio")
    if not (window.h > window.w):
        fail(f"the phone is not in portrait: {window!r}")
    if not (video.y + video.h <= audio.y + 1):
        fail(f"the menu is not under the video: {video!r}, {audio!r}")
    rows = [front_label(views, t) for t in ITEM_MENU_ROWS]
    if [r.y for r in rows] != sorted(r.y for r in rows):
        fail(f"the rows are out of order: {rows}")
    if not clip_a(views) or clip_a(views).y < video.y + video.h:
        fail("the menu does not show the file name")
    # Behind the rows the moving backdrop shows: dark blue-grey, not the black behind the video.
    shot = s.screenshot()
    last = front_label(views, "Download")
    backdrop = shot.pixel(window.w - 30, last.y + 3)
    if keep:
        import shutil
        shutil.copy(s.automate("screenshot").strip().split(" ", 1)[1], os.path.join(keep, "phone-menu-e2e.png"))
    if not (10 < backdrop[0] < 90 and backdrop[2] > backdrop[0]):
        fail(f"the menu's backdrop is {backdrop}")

    def opened(views):
        back, title = front_label(views, "Back"), front_label(views, "Audio")
        # Selected: "Back" shows, the other rows have faded, the title bar is at the menu's top.
        if back and title and not front_label(views, "Subtitles") and not front_label(views, "Video") and title.y < audio.y:
            return views
        return None

    def closed(views):
        back = front_label(views, "Back")
        now = [front_label(views, t) for t in ITEM_MENU_ROWS]
        if back or None in now:
            return None
        return views if abs(now[0].y - audio.y) < 1 else None

    # "Audio" brings in the item's sound pane under a title bar.
    views = s.tap_until(lambda v: front_label(v, "Audio"), opened, "the Audio pane")
    views = s.until(lambda v: front_label(v, "Disable Audio") and v, "the sound pane's rows", 10)
    if not front_label(views, "Disable Audio").y > front_label(views, "Audio").y:
        fail(f"the sound pane is not under its title bar: {front_label(views, 'Preferred Languages')!r}")
    if not front_label(views, "Audio").x > audio.x + 20:
        fail(f"the selected title is not centred: {front_label(views, 'Audio')!r}")
    # Back returns to the rows.
    s.until(opened, "the Audio pane to come to rest", 10)
    s.tap_until(lambda v: front_label(v, "Back"), closed, "the rows after Back")
    menu_at_rest(s)

    # Opened again, a swipe from the screen's left edge closes it too.
    s.tap_until(lambda v: front_label(v, "Audio"), opened, "the Audio pane again")
    views = s.until(opened, "the Audio pane to come to rest", 10)
    y = front_label(views, "Audio").y + 150
    for attempt in range(3):
        s.automate(f"swipe 1 {y:g} {window.w * 0.8:g} {y:g} 0.4")
        try:
            s.until(closed, "the rows after the edge swipe", 5)
            break
        except Exception:
            if attempt == 2:
                raise
    s.stop()

print("ok")
