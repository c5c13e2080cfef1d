#!/usr/bin/env python3
"""A folder of 10,000 videos end to end, against the local media server: opened from the main menu, it
shows its first videos; then it is flung through again and again, down and back up, in the grid and in
the list, while its rows load their details. The program must stay alive all along, show rows wherever
the folder rests, come back to its first video at the top, and stop cleanly. Built with a sanitizer, the
program ends at its first report, and the test with it.

    large_folder_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail  # noqa: E402

build, root = sys.argv[1], sys.argv[2]

COUNT = 10000
LIBRARY = {f"Big/Clip {i:05d}.mp4": b"" for i in range(COUNT)}
LIBRARY["Small/Clip.mp4"] = b""
GRID = ("OVVideoItemCollectionViewCell",)
LIST = ("OVVideoItemTableViewCell",)
NAME = re.compile(r"^Clip (\d{5})\.mp4$")


def numbers(views, cells, pane_x):
    """The numbers of the videos the browse pane shows, top to bottom (one per cell)."""
    shown = []
    for i, v in enumerate(views):
        if v.cls in cells and v.x >= pane_x:
            label = next((w for w in views[i + 1:] if w.depth > v.depth and w.cls == "Label" and w.text
                          and NAME.match(w.text)), None)
            if label is not None:
                shown.append((v.y, v.x, int(NAME.match(label.text).group(1))))
    return [n for _, _, n in sorted(shown)]


def alive(s):
    if s.program.poll() is not None:
        fail(f"the program ended with {s.program.returncode} while the folder was flung")


def fling(s, x, top, bottom, times, up=True):
    """Flings the content `times` times, quickly, without waiting for it to come to rest in between."""
    start, end = (bottom, top) if up else (top, bottom)
    for _ in range(times):
        out = s.automate(f"swipe {x} {start} {x} {end} 0.08", expect_ok=False)
        alive(s)
        if not out.startswith("ok"):
            fail(f"the swipe was refused: {out.strip()}")


def swipe_through(s, cells, pane_x, x):
    # Far down: the rows shown are well past the first screen, and they fill in.
    fling(s, x, 150, 700, 12)
    s.until(lambda v: (lambda n: n if n and min(n) >= 40 else None)(numbers(v, cells, pane_x)),
                  "rows far down the folder", 60)
    alive(s)
    # Back and forth while the rows' details are still loading.
    for _ in range(3):
        fling(s, x, 150, 700, 4, up=False)
        fling(s, x, 150, 700, 4)
    s.until(lambda v: numbers(v, cells, pane_x), "rows after the flings", 60)
    alive(s)
    # All the way back up: the first video at the top again.
    fling(s, x, 150, 700, 40, up=False)
    s.until(lambda v: (lambda n: n and n[0] == 0)(numbers(v, cells, pane_x)), "the first video at the top again", 60)
    alive(s)


def main():
    with Session(build, root, library=LIBRARY) as s:
        s.failure_logs.append(os.path.join(s.folder, "stderr.txt"))
        s.open_server(shows="Big")
        s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Big", all=True) if w.x < 400), None),
                    lambda v: numbers(v, GRID, 300), "the folder's first videos", 60)
        first = s.until(lambda v: (lambda n: n if n and n[0] == 0 else None)(numbers(v, GRID, 300)),
                        "the first video at the top", 60)
        if first != sorted(first):
            fail(f"the folder shows {first[:12]} out of order")
        swipe_through(s, GRID, 300, 660)
        # The same folder as a list.
        s.tap(Session.find(s.dump(), cls="Button", label="List"))
        s.until(lambda v: numbers(v, LIST, 300), "the folder's list", 60)
        swipe_through(s, LIST, 300, 660)
        s.stop()


main()
print("ok")
