#!/usr/bin/env python3
"""The root of the screens end to end, against the local media server: the program started headless
with a saved connection shows the browse pane beside (tablet) or under (phone) the home pane with the
landing placeholder in it, which fades in the landing page the server serves (and stays grey without
one); the phone's menu button closes and opens the home pane; pictures are checked by probes; the
program stops cleanly.

    root_shell_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, near, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
GREY = (230, 230, 230)  # the placeholder's white 0.9
WHITE = (255, 255, 255)  # the landing page's background
HEADING = (0x1d, 0x5f, 0xb4)  # the landing page's heading


def landing_page_shown(session, x, y):
    """Whether the landing page has faded in: its white at (x, y), its heading's blue in the band of the
    pane's top 200 points from the pane's left edge at x - 300."""
    shot = session.screenshot()
    if not near(shot.pixel(x, y), WHITE):
        return False
    left = x - 300 if x > 300 else 0
    return any(near(shot.pixel(left + dx, dy), HEADING, 12) for dx in range(40, 200, 2) for dy in range(90, 170, 2))


def stack(session):
    return Session.find(session.dump(), cls="OVViewStack")


def dark(pixel, limit=90):
    return max(pixel) < limit


# --- a tablet in landscape: the browse pane beside the open home pane ------------------------------
with Session(build, root) as s:
    s.open_server()
    views = s.dump()
    window = views[0]
    if (window.cls, window.w, window.h) != ("OVMainWindow", 1024, 768):
        fail(f"the window is {window}")
    pane = Session.find(views, cls="OVViewStack")
    if (pane.x, pane.y, pane.w, pane.h) != (300, 10, 724, 758):
        fail(f"the browse pane's stack is at {pane}")
    # The landing placeholder over the empty stack: a view of the same frame in front of it.
    after = views[views.index(pane) + 1:]
    if not any(v.cls == "View" and (v.x, v.y, v.w, v.h) == (300, 10, 724, 758) and v.depth < pane.depth for v in after):
        fail("no placeholder over the empty stack: " + "\n".join(map(repr, views)))
    # Nothing open: the breadcrumbs bar hides its drag handle and buttons on a tablet.
    for label in ("Menu", "List", "Grid", "Folder Options"):
        if Session.find(views, label=label, all=True):
            fail(f"the {label} button shows with nothing open")
    # The landing page fades in over the placeholder's grey.
    wait_for(lambda: landing_page_shown(s, 662, 400), "the landing page", 20)
    shot = s.screenshot()
    # The home pane shows its background picture (dusk blues, well below the placeholder's grey).
    if not dark(shot.pixel(1000, 30)) or not dark(shot.pixel(150, 400), 170):
        fail(f"bar background {shot.pixel(1000, 30)}, home pane {shot.pixel(150, 400)}")
    # `wait` answers once its time is up when the text never shows.
    out = s.automate('wait "Nothing says this" 0.5', expect_ok=False)
    if not out.startswith('error "Nothing says this" did not show in time'):
        fail("wait for a missing text: " + out)
    s.stop()

# --- a phone: the menu button of the browse pane closes and opens the home pane --------------------
with Session(build, root, profile={"idiom": "phone"}) as s:
    s.open_server()
    views = s.dump()
    if (views[0].w, views[0].h) != (320, 568):
        fail(f"the phone's window is {views[0]}")
    if stack(s).x != 290:
        fail(f"the home pane does not leave 30 points of the browse pane: {stack(s)}")
    bar = Session.find(views, cls="NavigationBar")
    menu = next((v for v in views[views.index(bar) + 1:] if v.cls == "Button"), None)
    if menu is None:
        fail("the navigation bar has no menu button")
    s.tap(menu)
    wait_for(lambda: stack(s).x == 0, "the home pane to close", 10)
    wait_for(lambda: near(s.screenshot().pixel(160, 530), WHITE), "the landing page across the phone", 20)
    shot = s.screenshot()
    if not dark(shot.pixel(300, 30)):
        fail(f"the bar background is {shot.pixel(300, 30)}")
    views = s.dump()
    bar = Session.find(views, cls="NavigationBar")
    menu = next(v for v in views[views.index(bar) + 1:] if v.cls == "Button")
    s.tap(menu)
    wait_for(lambda: stack(s).x == 290, "the home pane to open again", 10)
    s.stop()

# --- without a landing page server the placeholder stays grey ----------------------------------------
with Session(build, root, env={"VESPARO_LANDING_PAGE_SERVER": ""}) as s:
    s.open_server()
    shot = s.screenshot()
    if not near(shot.pixel(662, 400), GREY):
        fail(f"the placeholder's grey is {shot.pixel(662, 400)}")
    s.stop()

print("ok")
