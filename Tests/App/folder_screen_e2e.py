#!/usr/bin/env python3
"""The folder screen end to end, through the main menu, against the local media server: a folder
opened from the menu shows its sub-folder and videos (a grid on a tablet, a list on a phone), the
sub-folder opens and the way back leads to the folder again, a search leaves the one matching
video, the folder options sort by date and the order shown follows, and a tap beside the options
closes them. Pictures are checked by probes; the program stops cleanly.

    folder_screen_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Session, fail, near, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]

LIBRARY = dict(DEFAULT_LIBRARY)
LIBRARY["Movies/Clip C.mp4"] = b"\0" * 4096
# Modification times (the server's "LastModified"): by date B, A, C; by name A, B, C.
DAYS_AGO = {"Clip A.mp4": 20, "Clip B.mkv": 30, "Clip C.mp4": 10}
BY_NAME = ["Clip A.mp4", "Clip B.mkv", "Clip C.mp4"]
BY_DATE = ["Clip B.mkv", "Clip A.mp4", "Clip C.mp4"]
ACCENT = (0x2f, 0x9b, 0xe3)  # the selected segment


def date_library(session):
    now = os.path.getmtime(session.library)
    for name, days in DAYS_AGO.items():
        when = now - days * 86400
        os.utime(os.path.join(session.library, "Movies", name), (when, when))


def shown(views, pane_x, cell_classes, settled=True):
    """The names of the folders and videos the browse pane shows, top to bottom and left to right
    (None while a screen slides or the rows move)."""
    names, cells = [], []
    for i, v in enumerate(views):
        if v.cls in cell_classes:
            label = next((w for w in views[i + 1:] if w.depth > v.depth and w.cls == "Label"), None)
            if label is not None and v.x >= pane_x:
                cells.append((v.y, v.x, label.text))
    if settled and any(v.cls in ("OVViewStackClippingView",) for v in views):
        return None
    names = [name for _, _, name in sorted(cells)]
    return names


def in_order(names, expected):
    return names is not None and [n for n in names if n in expected] == expected


def drawn_across(shot, view, background):
    """Whether a line through the middle of the view shows anything besides the background (an
    icon drawn in outline has nothing at its centre)."""
    y = view.y + view.h / 2
    return any(not near(shot.pixel(view.x + i, y), background, 12) for i in range(0, int(view.w), 2))


def one(**which):
    """A finder for Session.tap_until: the front-most view of that class, text or label, or None."""
    return lambda views: (Session.find(views, all=True, **which) or [None])[-1]


def label_shown(text):
    return lambda views: any(v.cls == "Label" and v.text == text for v in views)


def browse(s, pane_x, cells, pane_width):
    """The folder's screen from the main menu, into its sub-folder and back, a search, and the
    folder options sorting by date. Returns the background of the pane (a dark grey)."""
    s.open_server()
    s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Movies", all=True) if w.x < pane_x + 100), None),
                label_shown("Nested"), "the folder to open from the menu")
    names = s.until(lambda v: in_order(shown(v, pane_x, cells), ["Nested"] + BY_NAME) and shown(v, pane_x, cells),
                    "the folder's tiles")
    if names != ["Nested"] + BY_NAME:
        fail(f"the folder shows {names}")
    shot = s.screenshot()
    views = s.dump()
    nested = Session.find(views, cls=cells[0])
    clip = Session.find(views, cls=cells[1])
    # The pane's dark background; the folder's icon drawn in outline, the video's picture filled.
    background = shot.pixel(pane_x + pane_width - 10, 550)
    if max(background) > 60:
        fail(f"the folder's background is {background}")
    icon = next(v for v in views[views.index(nested) + 1:] if v.cls == "ImageView")
    if not drawn_across(shot, icon, background):
        fail("the folder shows no icon")
    # The video's picture comes with its details and fades in: looked at until it shows.
    picture = next(v for v in views[views.index(clip) + 1:] if v.cls == "ImageView")
    wait_for(lambda: not near(s.screenshot().pixel(picture.x + picture.w / 2, picture.y + picture.h / 4), background, 12),
             "the video's picture", 20)

    # Into the sub-folder, and back (the breadcrumb on a tablet, the back button on a phone).
    # The bar names the sub-folder as soon as its screen comes (its videos may take longer).
    s.tap_until(lambda v: nested, lambda v: any(w.text == "Nested" and w.y < 64 for w in v), "the sub-folder to open")
    s.until(lambda v: shown(v, pane_x, cells) == ["Deep Clip.mp4"], "the sub-folder")
    s.tap_until(back_button, lambda v: shown(v, pane_x, cells) == ["Nested"] + BY_NAME, "the folder again")

    # The search row rests under the bar: a pull down shows it; a search leaves one video.
    s.automate(f"swipe {pane_x + 100} 300 {pane_x + 100} 380 0.3")
    s.tap_until(lambda v: ([f for f in Session.find(v, cls="TextField", all=True) if f.y >= 64 and f.x >= pane_x]
                           or [None])[0],
                one(cls="Button", text="Cancel"), "the search field to take the keyboard")
    s.automate('type "b.mk"')
    s.until(lambda v: shown(v, pane_x, cells) == ["Clip B.mkv"], "the search's one video")
    # Cancel shows while the field edits; a field that gave up the keyboard meanwhile (a reload on a
    # busy machine) is tapped to edit again, and then its Cancel.
    def cancel_or_field(views):
        return one(cls="Button", text="Cancel")(views) or next(
            (f for f in Session.find(views, cls="TextField", all=True) if f.y >= 64 and f.x >= pane_x), None)

    s.tap_until(cancel_or_field, lambda v: shown(v, pane_x, cells) == ["Nested"] + BY_NAME,
                "every item after the search", seconds=30)

    # The folder options: by date the videos come oldest first.
    s.tap_until(one(cls="Button", label="Folder Options"), label_shown("Descending"), "the folder options")
    s.tap_until(one(cls="Label", text="Date"), lambda v: in_order(shown(v, pane_x, cells, settled=False), BY_DATE),
                "the videos by date")
    return background


def check_options(s, shot, background, right):
    """The options hang below the bar at its right end, Date selected, the screen dimmed beside."""
    views = s.dump()
    segments = Session.find(views, cls="SegmentedControl", all=True)
    if len(segments) != 2 or min(v.y for v in segments) < 64 or max(v.x + v.w for v in segments) > right:
        fail(f"the options hang at {segments}")
    date = Session.find(views, cls="Label", text="Date")
    if not near(shot.pixel(date.x + 4, date.y + date.h / 2), ACCENT, 8):
        fail(f"the Date segment is {shot.pixel(date.x + 4, date.y + date.h / 2)}, not selected")
    name = Session.find(views, cls="Label", text="Name")
    if max(shot.pixel(name.x + 4, name.y + name.h / 2)) < 200:
        fail("the Name segment is still selected")


def close_options(s, point, pane_x, cells):
    s.tap_until(lambda v: point if Session.find(v, cls="SegmentedControl", all=True) else None,
                lambda v: not Session.find(v, cls="SegmentedControl", all=True), "the options to close")
    names = s.until(lambda v: shown(v, pane_x, cells), "the folder")
    if names != ["Nested"] + BY_DATE:
        fail(f"after the options the folder shows {names}")


def breadcrumb(views):
    crumbs = [v for v in Session.find(views, cls="Button", text="Movies", all=True) if v.y < 64]
    return crumbs[-1] if crumbs else None


def back_button(views):
    """The crumb of the folder above (tablet) or the bar's back button titled with it (phone)."""
    crumb = breadcrumb(views)
    if crumb:
        return crumb
    for i, v in enumerate(views):
        if v.cls == "Button" and v.y < 64 and any(w.text == "Movies" for w in views[i + 1:i + 3] if w.depth > v.depth):
            return v
    return None


def tablet():
    with Session(build, root, library=LIBRARY) as s:
        date_library(s)
        grid = ("OVFolderItemCollectionViewCell", "OVVideoItemCollectionViewCell")
        background = browse(s, 300, grid, 724)
        shot = s.screenshot()
        check_options(s, shot, background, 1024)
        dimmed = shot.pixel(1010, 550)
        if not max(dimmed) < max(background) or max(background) - max(dimmed) > 40:
            fail(f"the screen beside the options is {dimmed}, {background} undimmed")
        close_options(s, (500, 700), 300, grid)
        s.stop()


def phone():
    with Session(build, root, library=LIBRARY, profile={"idiom": "phone"}) as s:
        date_library(s)
        rows = ("OVFolderItemTableViewCell", "OVVideoItemTableViewCell")
        background = browse(s, 0, rows, 320)
        shot = s.screenshot()
        check_options(s, shot, background, 320)
        close_options(s, (40, 500), 0, rows)
        s.stop()


tablet()
phone()
print("ok")
