#!/usr/bin/env python3
"""The player screen end to end, against the local media server on a library of short real videos
(scripts/make-demo-media, made by the ffmpeg tool), with the server and the settings the demo starts
with: the program started headless on a tablet opens Movies, a tap on Clip A grows the player out of
its row, the play button starts it and the window shows the very picture the ffmpeg tool decodes from
the file, which came as a mapped stream ("mapItem", then "/itemDirectStream"); the queue moves on to
Clip B, which comes as encrypted HLS ("initPlayback", a playlist naming its key by a "key://" URL, which
the program answers itself, and encrypted segments) and shows its colour; at the end of the queue the
screen closes and the folder shows again.

    player_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, fail, near, wait_for  # noqa: E402
from videoshots import CLIP_B, demo_library, likeness, screenshots, wait_for_clip_a  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
files, decoded = demo_library(build, root)

def roads(s):
    """The server's "call: mapItem" / "call: initPlayback" lines and its stream fetches, in order."""
    return [line for line in s.server_output().splitlines()
            if line in ("call: mapItem", "call: initPlayback") or line.startswith("fetch: ")]


with Session(build, root, library=files, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES) as s:
    s.wait("Test Server", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    s.wait("Movies", 30)
    s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
    s.wait("Clip A", 30)
    rows = [v for v in s.dump() if v.text and v.text.startswith("Clip A")]
    if not rows:
        fail("no row of Clip A")
    row = rows[-1]

    # The tap opens the player out of the row: the first pictures show it growing.
    # The tap and the first picture go in one batch, timed: only a batch that came back within the
    # growth's half second shows for sure a picture taken while the player was still growing.
    started = time.monotonic()
    shots = screenshots(s, f"tap {row.center[0]:g} {row.center[1]:g}", "screenshot")
    batch_seconds = time.monotonic() - started
    if len(shots) != 1:
        fail(f"{len(shots)} screenshots")
    # A tap that came while the folder's screen was still sliding in took no touch: the player
    # screen never came, so the row is tapped once more (at rest by now).
    deadline = time.monotonic() + 5
    while not any(v.cls == "OVVideoView" for v in s.dump()) and time.monotonic() < deadline:
        time.sleep(0.05)
    if not any(v.cls == "OVVideoView" for v in s.dump()):
        s.tap(row)
    # Grown, the player covers the window: black above and below the item's still.
    grown = [None]

    def settled():
        grown[0] = screenshots(s, "screenshot")[0]
        return max(grown[0].pixel(10, 10)) < 16 and max(grown[0].pixel(1010, 690)) < 16
    wait_for(settled, "the player to cover the window", 10)
    if not Session.find(s.dump(), label="Play", all=True):
        fail("no play button on the opened player")
    # Right after the tap the player is still on its way: far from the grown picture. A loaded machine
    # may take the picture late in the half-second growth, so only a player that showed at once, with
    # no growth at all, fails here; and a batch slower than the growth itself proves nothing either way.
    first = likeness(shots[0], grown[0])
    if first > 0.9 and batch_seconds < 0.5:
        fail(f"the first picture after the tap, {batch_seconds:.2f} s after it was sent, is already "
             f"{first:.0%} the grown player")
    if batch_seconds >= 0.5:
        print(f"note: the tap and the first picture took {batch_seconds:.2f} s; the growth was not judged")

    # The play button starts Clip A; the window shows the picture the ffmpeg tool decodes.
    s.tap(Session.find(s.dump(), label="Play"))
    wait_for_clip_a(s, decoded)

    # Clip A came as a mapped stream: its road is the first the server was asked for, and the file was
    # fetched under the mapped id the server gave (Clip B's playback may be asked for ahead meanwhile).
    seen = roads(s)
    if not seen or seen[0] != "call: mapItem":
        fail(f"Clip A did not start as a mapped stream: {seen[:6]}")
    if not any(re.fullmatch(r"fetch: GET /itemDirectStream m-1", line) for line in seen):
        fail(f"Clip A's mapped stream was never fetched: {seen[:6]}")

    # The queue moves on to Clip B.
    wait_for(lambda: near(screenshots(s, "screenshot")[0].pixel(512, 384), CLIP_B, 6), "Clip B's picture", 60)

    # Clip B came as encrypted HLS: a playback, its playlist naming the key by a "key://" URL (the
    # program answers it from the key the playback's answer gave; no key crosses the network) and
    # encrypted segments, which show the colour above only when deciphered with that key.
    seen = roads(s)
    if seen.count("call: initPlayback") < 1 or seen.count("call: mapItem") != 1:
        fail(f"Clip B did not come as a converted playback: {seen}")
    playlists = [m.group(1, 2) for m in (re.fullmatch(r"fetch: GET /hls/(\w+)/index\.m3u8 (.*)", line)
                                         for line in seen) if m]
    if not playlists or any(key != f"key key://k-{playback}" for playback, key in playlists):
        fail(f"Clip B's playlists did not name their keys: {playlists}")
    segments = [line for line in seen if re.fullmatch(r"fetch: GET /hls/\w+/seg\d{3}\.ts \w+", line)]
    if not segments or any(not line.endswith(" encrypted") for line in segments):
        fail(f"Clip B's segments were not all encrypted: {segments}")

    # After the last item the screen closes and the folder shows again.
    wait_for(lambda: not Session.find(s.dump(), cls="OVContentView", all=True), "the player to close", 60)
    s.wait("Clip A", 10)
    s.stop()

print("ok")
