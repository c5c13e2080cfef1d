#!/usr/bin/env python3
"""The conversion queue and the history end to end, through the main menu, against the local
media server running its demonstration conversions (as `make run` does): the menu's row names the
file being converted and opens the queue; the queue moves on its own, stands still when paused from
its header and moves again when resumed; Cancel on the current row asks about its partial file, and
Keep moves the queue on to the next file; its converted-files button opens the folder the server
names in the browse pane. The folders opened are listed in the history's folders
mode, newest first, and one opens in the browse pane from there; Clear asks first and then empties
the list.

    queue_history_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, Failure, Session, fail, near, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
PANE = 300  # the home pane's width on a tablet
# The server says its conversions land in the library's "Converted" folder.
LIBRARY = dict(DEFAULT_LIBRARY, **{"Converted/Clip A (converted).mp4": b"\0" * 4096})


def in_home(views, **which):
    return [v for v in Session.find(views, all=True, **which) if v.x < PANE]


def one_in_home(**which):
    return lambda views: (in_home(views, **which) or [None])[-1]


def progress(views):
    """How far the current conversion's band has filled, in points (None while no row is current).
    The current row is the one without a reorder grip; its band is the gauge's first inner view."""
    for i, v in enumerate(views):
        if v.cls == "OVConversionQueueCell" and v.x < PANE:
            inner = []
            for w in views[i + 1:]:
                if w.depth <= v.depth:
                    break
                inner.append(w)
            if any(w.cls == "TableCellReorderControl" for w in inner):
                continue
            gauge = next((k for k, w in enumerate(inner) if w.cls == "OVCellProgressGradientView"), None)
            if gauge is not None and gauge + 1 < len(inner) and inner[gauge + 1].depth > inner[gauge].depth:
                return inner[gauge + 1].w
    return None


def band_frame(views):
    """Where the current row's band lies on the screen (None while no row is current)."""
    gauge = next((v for v in views if v.cls == "OVCellProgressGradientView" and v.x < PANE and v.w > 250), None)
    return (gauge.x, gauge.y, gauge.w, gauge.h) if gauge else None


def current_title_of(views, cell):
    """The title of a queue row when it is the current one (no reorder grip), else None."""
    i = views.index(cell)
    inner = []
    for w in views[i + 1:]:
        if w.depth <= cell.depth:
            break
        inner.append(w)
    if any(w.cls == "TableCellReorderControl" for w in inner):
        return None
    labels = [w for w in inner if w.cls == "Label" and w.text]
    return min(labels, key=lambda w: w.y).text if labels else None


def current_title(views):
    return next((t for t in (current_title_of(views, v) for v in views
                             if v.cls == "OVConversionQueueCell" and v.x < PANE) if t), None)


def remaining(views):
    hits = [v.text for v in views if v.text and v.text.startswith("Remaining Time: ")]
    return hits[0] if hits else None


def header_button(views, title):
    return next((v for v in in_home(views, cls="Button", text=title) if v.y < 200), None)


with Session(build, root, library=LIBRARY, server_args=["--demo-conversions", "3"]) as s:
    s.open_server()
    # The menu's row says which file is converted and opens the queue.
    s.wait("Converting File 1 of 3", 30)
    s.tap_until(one_in_home(cls="Label", text="Converting File 1 of 3"),
                lambda v: in_home(v, cls="Label", text="Conversion Queue") and remaining(v), "the conversion queue")
    views = s.dump()
    if not in_home(views, cls="OVConversionQueueCell"):
        fail("the queue shows no rows")
    # The section headers: light text at the header's side margin over the dark panel, not black text
    # at its left edge.
    # (The picture is taken once the header stands in the tree, and again until it shows: a busy
    # machine may draw the header a frame after it is laid out.)
    for title in (s.until(lambda v: next((w for w in in_home(v, cls="Label") if w.text and w.text.startswith("Remaining Time: ")), None),
                          "the current conversion's header"),
                  s.until(lambda v: next((w for w in in_home(v, cls="Label", text="Queued Items")), None), "the queued header")):
        if title.x < 10:
            fail(f"the header {title.text!r} starts at x {title.x:g}, at the pane's edge")
        y = title.y + title.h / 2

        def light(shot):
            return sum(1 for x in range(int(title.x), int(title.x + min(title.w, 90))) if min(shot.pixel(x, y)) > 170)
        try:
            wait_for(lambda: light(s.screenshot()), f"light text in the header {title.text!r}", 20)
        except Failure:
            fail(f"the header {title.text!r} shows no light text over the dark panel")
    first = s.until(lambda v: progress(v) is not None and (progress(v), remaining(v), current_title(v)),
                    "the current conversion's band")
    # The demonstration moves on its own clock: the band grows, the remaining time falls, or (on a
    # busy machine the file may end meanwhile) the next file is the current one.
    s.until(lambda v: progress(v) is not None and ((progress(v) > first[0] and remaining(v) != first[1])
                                                   or current_title(v) not in (None, first[2])),
            "the queue to move")
    # The picture is taken while one file's band is past its fading start: the same file still
    # converts, past 50, after the picture (on a busy machine the next file may have started between
    # the look and the picture; then it is taken again). A file converts for 30 s, past 50 for 15 of
    # them; a loaded machine can take seconds over the picture, so it is tried over four files' time,
    # and each try is told if none succeeds.
    # The band's filled part is lighter than the row's unfilled end. (A picture taken just after the
    # queue opened once showed the band covered by the section headers, which slid past each other
    # from their old places while the sections were made again; the table now puts them in place.)
    deadline = time.monotonic() + 120
    tries = []
    while True:
        before = s.until(lambda v: (progress(v) or 0) > 50 and current_title(v) and v, "the band to pass its fading start")
        asked = time.monotonic()
        shot = s.screenshot()
        views = s.dump()
        if ((progress(views) or 0) > 50 and current_title(views) == current_title(before)
                and band_frame(views) == band_frame(before)):
            x, y, w, h = band_frame(views)
            done_part = shot.pixel(x + 48, y + h / 2)  # filled: the band passed 50 before the picture
            left_part = shot.pixel(x + w - 3, y + h / 2)
            if near(done_part, left_part, 6):
                fail(f"the band's filled part {done_part} looks like its empty part {left_part}")
            break
        else:
            tries.append(f"{current_title(before)} at {progress(before)} became {current_title(views)} at "
                         f"{progress(views)} in {time.monotonic() - asked:.1f} s")
        if time.monotonic() > deadline:
            fail("no picture of one file's band past its fading start: " + "; ".join(tries))
    if tries:
        print("pictures taken again: " + "; ".join(tries))

    # Paused from the header: the title says so and the band stands still.
    # The header is configured anew with each move of the queue (every 0.5 s here), which can
    # swallow a tap made across it; a tap is made again when nothing came of it. That does no
    # harm: the toggle asks for what the server's state calls for (pause while it runs), not for
    # the opposite of what the button showed.
    s.tap_until(lambda v: header_button(v, "Pause"), lambda v: header_button(v, "Resume"), "the queue to pause",
                seconds=40)
    s.wait("Conversion Paused")
    # (A band paused just as its file started stands at 0, which is a band all the same.)
    held = s.until(lambda v: progress(v) is not None and [progress(v)], "the paused band")[0]
    # The demonstration ticks every 0.5 s: over 2 s of its clock a running queue would move.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        if progress(s.dump()) != held:
            fail("the queue moved while paused")
    s.tap_until(lambda v: header_button(v, "Resume"), lambda v: header_button(v, "Pause"), "the queue to resume",
                seconds=40)
    # Moving again: the band grows, or (on a busy machine the file may end meanwhile) the next file's
    # band starts anew.
    s.until(lambda v: remaining(v) and progress(v) is not None and progress(v) != held, "the queue to move again")

    # Cancel, under the current row's swipe, asks about the partial file; Keep stops that
    # conversion and the next file is converted.
    # A swipe whose moves a busy machine delivered late can end too slow and short to open the
    # row; nothing is lost by swiping the current row again until its buttons show.
    def cancel_button(v):
        return next((w for w in Session.find(v, cls="OVSwipeableTableViewCellButton", text="Cancel", all=True)
                     if w.x < PANE), None)
    # On a busy machine the current file may also end between the swipe and the tap, and its row
    # close: then the row that is current now is swiped.
    def asked():
        return "Keep" in s.automate("sheet", expect_ok=False)

    deadline = time.monotonic() + 60
    while True:
        views = s.dump()
        first_title = current_title(views)
        row = next(v for v in views if v.cls == "OVConversionQueueCell" and v.x < PANE and current_title_of(views, v))
        y = row.y + row.h / 2
        s.automate(f"swipe {row.x + row.w - 40:g} {y:g} {row.x + 40:g} {y:g} 0.3")
        swiped = time.monotonic()
        while time.monotonic() < swiped + 2 and not cancel_button(s.dump()):
            time.sleep(0.05)
        # A button still sliding in takes no touches: tapped again while it shows and nothing came.
        while (button := cancel_button(s.dump())) and not asked() and time.monotonic() < deadline:
            s.tap(button)
            tapped = time.monotonic()
            while time.monotonic() < tapped + 1 and not asked():
                time.sleep(0.05)
        if asked():
            break
        if time.monotonic() > deadline:
            fail("the current row's Cancel never asked about the partial file")
    sheet = s.automate("sheet", expect_ok=False)
    if ('"Delete partial converted file?"' not in sheet or 'button 1 "Delete" destructive' not in sheet
            or 'button 2 "Keep"' not in sheet):
        fail("the sheet asks: " + sheet)
    s.automate('answer "Keep"')
    s.until(lambda v: current_title(v) not in (None, first_title)
            and not any(w.text == first_title for w in v if w.x < PANE), "the next file to convert")

    # The header's converted-files button opens the folder the server names in the browse pane.
    s.tap_until(lambda v: next((w for w in in_home(v, cls="Button", text="Converted Files")), None),
                lambda v: any(w.text == "Clip A (converted).mp4" and w.x >= PANE for w in v), "the converted files")

    # --- the history: the folders opened, newest first -------------------------------------------------
    s.tap_until(one_in_home(cls="Button", text="Home"), lambda v: in_home(v, cls="Label", text="History"), "the main menu")
    s.tap_until(lambda v: next((w for w in in_home(v, cls="Label", text="Movies")), None),
                lambda v: any(w.text == "Nested" and w.x >= PANE for w in v), "Movies in the browse pane")
    s.tap_until(lambda v: next((w for w in Session.find(v, cls="Label", text="Nested", all=True)
                                if w.x >= PANE and w.y > 64), None),
                lambda v: any(w.text == "Nested" and w.x >= PANE and w.y < 64 for w in v), "Nested in the browse pane")
    s.until(lambda v: any(w.text == "Deep Clip.mp4" and w.x >= PANE for w in v), "Nested's video")
    s.tap_until(one_in_home(cls="Label", text="History"), lambda v: in_home(v, cls="Label", text="Folders"), "the history")
    s.tap_until(one_in_home(cls="Label", text="Folders"),
                lambda v: len(in_home(v, cls="OVHistoryControllerTableViewCell")) == 3, "the folders visited")

    def rows(views):
        out = []
        for i, v in enumerate(views):
            if v.cls == "OVHistoryControllerTableViewCell" and v.x < PANE:
                texts = [w.text for w in views[i + 1:i + 8] if w.depth > v.depth and w.cls == "Label"]
                out.append((v.y, texts))
        return [texts for _, texts in sorted(out)]

    listed = rows(s.dump())
    # Each with the folder it lies in, or "Shared Folder" at the top.
    if listed != [["Nested", "Movies", "Today"], ["Movies", "Shared Folder", "Today"],
                  ["Converted Files", "Shared Folder", "Today"]]:
        fail(f"the folders' history lists {listed}")
    # A row opens its folder in the browse pane.
    s.tap_until(lambda v: next((w for w in in_home(v, cls="Label", text="Movies") if w.y > 100), None),
                lambda v: any(w.text == "Clip A.mp4" and w.x >= PANE for w in v)
                and not any(w.text == "Deep Clip.mp4" for w in v), "Movies again from the history")

    # Clear asks first; the answer empties the folders' list.
    s.tap_until(one_in_home(cls="Button", text="Clear"),
                lambda v: "Clear" in s.automate("alert", expect_ok=False) or "Clear" in s.automate("sheet", expect_ok=False),
                "the question before clearing")
    question = s.automate("alert", expect_ok=False) + s.automate("sheet", expect_ok=False)
    choice = re.findall(r'"([^"]*Clear[^"]*)"', question)
    buttons = [c for c in choice if c.lower().startswith("clear")]
    if not buttons:
        fail("the question offers no clearing button: " + question)
    s.automate(f'answer "{buttons[-1]}"')
    s.until(lambda v: not in_home(v, cls="OVHistoryControllerTableViewCell"), "the folders' history to empty")
    s.stop()

print("ok")
