#!/usr/bin/env python3
"""The mini player end to end on a phone, against the local media server on the demo videos
(scripts/make-demo-media): Clip A opened from Movies and started, the player dragged down into the
mini player in the bottom-right corner over the folder, another folder (Movies/Nested) browsed while
it plays on, and a tap on the mini player bringing the full player back.

    mini_player_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, make_demo_media, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]


def library():
    with tempfile.TemporaryDirectory(prefix="mini-player-media-") as folder:
        make_demo_media(build, root, folder)
        return read_files(folder, {})


def content(s):
    """The player's content view (the part that becomes the mini player), or None."""
    views = [v for v in s.dump() if v.cls == "OVContentView"]
    return views[-1] if views else None


def first(views):
    return views[0] if views else None


def window_size(s):
    window = s.dump()[0]  # the dump starts with the key window
    return window.w, window.h


with Session(build, root, library=library(), profile={"idiom": "phone"}) as s:
    s.wait("Test Server", 30)
    s.tap_until(lambda views: first(Session.find(views, cls="Label", text="Test Server", all=True)),
                lambda views: any(v.text == "Movies" for v in views), "the server's folders", 30)
    s.tap_until(lambda views: first(Session.find(views, cls="Label", text="Movies", all=True)),
                lambda views: any(v.text and v.text.startswith("Clip A") for v in views), "the Movies folder", 30)
    width, height = window_size(s)
    if not width:
        fail("no window in the dump")

    # Clip A opens full size and starts with its play button.
    s.tap_until(lambda views: first([v for v in views if v.text and v.text.startswith("Clip A")][-1:]),
                lambda views: any(v.cls == "OVVideoView" for v in views), "the player screen", 30)
    wait_for(lambda: (c := content(s)) is not None and c.w == width and c.y == 0, "the full player", 10)
    s.tap_until(lambda views: first(Session.find(views, label="Play", all=True)),
                lambda views: not Session.find(views, label="Play", all=True), "playback to start", 20)

    # Dragged down from the middle of the video: the mini player in the bottom-right corner.
    full = content(s)
    x, y = full.center
    s.automate(f"swipe {x:g} {y:g} {x:g} {height - 10:g} 1.0")
    wait_for(lambda: (c := content(s)) is not None and c.w < width * 0.75 and abs(c.x + c.w - width) < 1
             and abs(c.y + c.h - height) < 1, f"the mini player (dragged from {x:g} {y:g} in a {width:g}x{height:g} "
             f"window; the content view is now {content(s)})", 10)
    mini = content(s)

    # Another folder while it plays: the folder's screen takes touches under the mini player.
    s.tap_until(lambda views: first(Session.find(views, cls="Label", text="Nested", all=True)),
                lambda views: any(v.text and v.text.startswith("Deep Clip") for v in views), "the Nested folder", 30)
    still = content(s)
    if still is None or (still.x, still.y, still.w, still.h) != (mini.x, mini.y, mini.w, mini.h):
        fail(f"the mini player moved while browsing: {still}")

    # A tap on it brings the full player back.
    s.tap(mini.center)
    wait_for(lambda: (c := content(s)) is not None and c.w == width and c.y == 0, "the full player again", 10)
    # Once grown (a quarter of a second), the browsing screens leave the window behind it.
    wait_for(lambda: not any(v.text and v.text.startswith("Deep Clip") for v in s.dump()),
             "the folder to leave the window behind the full player", 5)
    if content(s).w != width or content(s).y != 0:
        fail(f"the player is not full size: {content(s)}")
    s.stop()

print("ok")
