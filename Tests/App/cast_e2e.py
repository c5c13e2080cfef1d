#!/usr/bin/env python3
"""Casting end to end, in the program as `make run` starts it (scripts/run-demo, headless): the demo's
cast receiver is announced through the demo home's services file. Clip A opens and plays in the window
as a mapped stream; the controls' cast button offers the receiver in its sheet, and choosing it moves
playback there: the receiver's log shows the LOAD and its fetch of the media from the demo server's
URL, which the server's log shows it served, and the local stream is given back. The sheet's
Disconnect ends casting: the program gives the cast playback back and plays in the window again.

    cast_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DemoSession, Failure, fail, near, wait_for  # noqa: E402
from videoshots import CLIP_B, VIDEO_H, VIDEO_W, mean_difference, screenshots, wait_for_clip_a  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
RECEIVER = "Test Receiver 1"
MEDIA = "urn:x-cast:com.google.cast.media"


def decoded_clip_a(demo):
    """Clip A's picture as the ffmpeg tool decodes the demo's file (every frame is the same)."""
    rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i",
                          os.path.join(demo.folder, "library", "Movies", "Clip A.mp4"), "-frames:v", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    if len(rgb) != VIDEO_W * VIDEO_H * 3:
        fail(f"the decoded frame has {len(rgb)} bytes")
    return rgb


def cast_button(views):
    """The controls' cast button, when it shows (the initial play screen's one is 0 wide then)."""
    hits = [v for v in views if v.cls == "OVGoogleCastButton" and v.w > 0 and v.h > 0]
    return hits[-1] if hits else None


def open_sheet(d, title):
    """Shows the controls (a tap on the video) and taps the cast button until its sheet, titled `title`,
    is up; returns the sheet's text. A tap on the video shows or hides the controls, and a tap on the
    button while its sheet comes in lands on the sheet: neither is made again until what the last one
    did had time to show, however long the program takes for it."""
    def sheet():
        out = d.automate("sheet", expect_ok=False)
        return out if f'title "{title}"' in out else None

    def after_tap(condition, seconds):
        try:
            return wait_for(condition, "", seconds)
        except Failure:
            return None

    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        out = sheet()
        if out:
            return out
        button = cast_button(d.dump())
        if button:
            d.tap(button)
            out = after_tap(sheet, 15)
            if out:
                return out
        else:
            d.tap((512, 300))
            after_tap(lambda: cast_button(d.dump()), 15)
    fail(f"timed out waiting for the sheet {title!r}; the last dump:\n" + "\n".join(map(repr, d.dump())))


def server_since(d, mark):
    """The server's "call:" and "fetch:" lines after the first `mark` of them."""
    lines = [line for line in d.server_output().splitlines() if line.startswith(("call: ", "fetch: "))]
    return lines[mark:]


def server_mark(d):
    return len(server_since(d, 0))


def long_clip_a():
    """Clip A as the demo makes it (still bars, a quiet tone) but two minutes long, so that it still plays
    on the receiver when the test looks, however busy the machine is."""
    with tempfile.TemporaryDirectory(prefix="cast-media-") as folder:
        path = os.path.join(folder, "Clip A.mp4")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "smptebars=size=1024x576:rate=25:duration=120",
                        "-f", "lavfi", "-i", "sine=f=440:r=48000:d=120", "-map", "0", "-map", "1",
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0",
                        "-c:a", "aac", "-b:a", "64k", "-shortest", "-map_metadata", "-1", path], check=True)
        with open(path, "rb") as f:
            return f.read()


with DemoSession(build, root, library={"Movies/Clip A.mp4": long_clip_a()}) as d:
    d.play_clip("Clip A", server="Demo Server")

    # Clip A plays in the window, as a mapped stream of the demo server.
    decoded = decoded_clip_a(d)
    wait_for_clip_a(d, decoded)
    if "call: mapItem" not in server_since(d, 0):
        fail("Clip A did not play as a mapped stream: " + repr(server_since(d, 0)))

    # The cast button's sheet offers the demo's receiver; choosing it casts Clip A.
    before = server_mark(d)
    sheet = open_sheet(d, "Select Chromecast Device")
    if not re.search(rf'^button \d+ "{RECEIVER}"$', sheet, re.M):
        fail("the sheet does not offer the receiver:\n" + sheet)
    d.automate(f'answer "{RECEIVER}"')
    # The receiver was asked to load, and fetched the media from the demo server's URL.
    wait_for(lambda: f"LOAD on {MEDIA}" in d.receiver_lines("received "), "the receiver's LOAD", 30)

    def receiver_fetches():
        """Its fetches, once it fetched the media or one of them failed."""
        lines = d.receiver_lines("fetch ")
        done = any(line.startswith("GET ") or not re.fullmatch(r"HEAD \S+ 2\d\d", line) for line in lines)
        return lines if done else None
    base = f"http://127.0.0.1:{d.port}/"
    fetches = []
    for line in wait_for(receiver_fetches, "the receiver's fetch of the media", 30):
        m = re.fullmatch(r"(HEAD|GET) (\S+) (\d+)(?: \d+)?", line)
        if not m or not m.group(2).startswith(base) or m.group(3) not in ("200", "206"):
            fail(f"the receiver fetched {line!r}, not the media from {base}")
        fetches.append(m)
    path = re.match(r"http://[^/]+(/[^?]*)", fetches[0].group(2)).group(1)
    cast = server_since(d, before)
    if "call: initPlayback" not in cast or f"fetch: HEAD {path}" not in cast or f"fetch: GET {path}" not in cast:
        fail(f"the server's log does not show the cast playback of {path} served: {cast}")
    # The window says where Clip A plays; the mapped stream it played here was given back.
    d.until(lambda views: any(v.text == f"Playing on {RECEIVER}" for v in views) and
            any(v.text == "Clip A.mp4" for v in views), "Clip A playing on the receiver", 20)
    wait_for(lambda: "call: unmapItem" in server_since(d, before), "the local stream to be given back", 20)

    # The sheet's Disconnect ends casting: the cast playback is given back, and the program plays in the
    # window again (Clip A from where the receiver was, or Clip B after it).
    before = server_mark(d)
    sheet = open_sheet(d, f"Connected to: {RECEIVER}")
    if not re.search(r'^button \d+ "Disconnect" destructive$', sheet, re.M):
        fail("the connected sheet has no Disconnect:\n" + sheet)
    d.automate('answer "Disconnect"')
    wait_for(lambda: "connection closed" in d.receiver_output().splitlines(), "the receiver's connection to end", 20)
    wait_for(lambda: "call: closePlayback" in server_since(d, before), "the cast playback to be given back", 20)
    d.until(lambda views: not any(v.text and v.text.startswith("Playing on") for v in views),
            "the route line to go", 20)
    closest = [None]

    def plays_here():
        shot = screenshots(d, "screenshot")[0]
        difference = mean_difference(shot, decoded)
        closest[0] = difference if closest[0] is None else min(closest[0], difference)
        return difference <= 3 or near(shot.pixel(512, 384), CLIP_B, 6)
    try:
        wait_for(plays_here, "Clip A or Clip B in the window after the disconnect", 40)
    except Failure:
        fail(f"nothing played in the window after the disconnect (closest to Clip A: {closest[0]:.1f}); "
             f"the server since: {server_since(d, before)}")
    road = server_since(d, before)
    if "call: mapItem" not in road and "call: initPlayback" not in road:
        fail(f"no local playback was asked for after the disconnect: {road}")
    if len([line for line in d.receiver_lines("received ") if line.startswith("LOAD ")]) != 1:
        fail("the receiver was asked to load again: " + repr(d.receiver_lines("received ")))
    d.stop()

print("ok")
