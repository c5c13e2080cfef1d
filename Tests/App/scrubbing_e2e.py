#!/usr/bin/env python3
"""Scrubbing with the server's preview pictures end to end, against the local media server's message
session: the program started headless on a tablet plays Clip A (a two-minute clip whose picture changes all the
time, with one preview frame a second beside it, made by the ffmpeg tool), pauses it, and drags the
scrubber's knob to the right with the finger left resting there. Then: the server was asked for a picture
at every step and answered with its frames; the last one shows in the lower left corner of the player (in
the screenshot, the frame the server sent, while the finger is still down); every preview was
acknowledged; after the finger lifts the player stands at the last preview's time; and when the player
closes the server is told to stop. The server's output lists every preview message it got or sent.

    scrubbing_e2e.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, cut_hls, encode_clip, fail, ffmpeg, read_files, wait_for  # noqa: E402
from videoshots import Shot  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
# Long enough that the player is paused before the clip ends however busy the machine is.
SECONDS = 120
PREVIEW_W, PREVIEW_H = 320, 180


def library():
    """Clip A with its HLS cut (for a server that converts) and its preview frames, made under $TMPDIR and
    read back as the fixture's files; the frames' pictures as the ffmpeg tool decodes them."""
    with tempfile.TemporaryDirectory(prefix="scrubbing-media-") as folder:
        path = os.path.join(folder, "Movies", "Clip A.mp4")
        hls = os.path.join(folder, "HLS", "Clip A")
        frames = os.path.join(folder, "Previews", "Clip A")
        for d in (os.path.dirname(path), hls, frames):
            os.makedirs(d)
        encode_clip(path, "testsrc2=size=1024x576", SECONDS, preset="ultrafast")
        cut_hls(path, hls)
        # Frame k (from 0001) is the picture at second k - 1.
        ffmpeg("-i", path, "-vf", f"fps=1,scale={PREVIEW_W}:{PREVIEW_H}", "-frames:v", str(SECONDS),
               "-q:v", "3", os.path.join(frames, "%04d.jpg"))
        return read_files(folder, {"Empty Folder/": b""})


def decoded_frame(files, second, width, height):
    """The preview frame of that second as RGB rows of width x height (the ffmpeg tool scales it)."""
    data = files[os.path.join("Previews", "Clip A", f"{second + 1:04d}.jpg")]
    rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "jpeg_pipe", "-i", "-", "-vf",
                          f"scale={width}:{height}:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         input=data, check=True, capture_output=True).stdout
    if len(rgb) != width * height * 3:
        fail(f"the frame of second {second} decodes to {len(rgb)} bytes")
    return rgb


class PeerLog:
    """The server's lines about preview messages: what arrived, what it sent."""

    def __init__(self, session):
        self.path = os.path.join(session.folder, "server.log")

    def entries(self):
        out = []
        for line in open(self.path, errors="replace").read().splitlines():
            m = re.match(r"^scrubbing preview (arrived|sent) (?:(\S+) )?(\{.*\})$", line)
            if m:
                out.append((m.group(1), m.group(2), json.loads(m.group(3))))
        return out

    def arrived(self, kind):
        return [p for what, _, p in self.entries() if what == "arrived" and p.get("type") == kind]

    def sent(self):
        return [(i, p) for what, i, p in self.entries() if what == "sent"]


def elapsed(views):
    """The elapsed-time label's seconds, when the controls show it."""
    for v in views:
        if v.cls == "Label" and v.text and re.fullmatch(r"\d+:\d\d", v.text):
            minutes, seconds = v.text.split(":")
            return int(minutes) * 60 + int(seconds)
    return None


files = library()
with Session(build, root, library=files) as s:
    log = PeerLog(s)
    s.play_clip("Clip A")

    # Playing: the picture moves (a tap before that may come while the player still starts).
    def video_area():
        shot = s.screenshot()
        return bytes(b for x in range(200, 824, 8) for b in shot.pixel(x, 300))
    first = video_area()
    wait_for(lambda: video_area() != first, "the clip to play", 60)

    # The controls (a tap on the video), the elapsed time running; then paused, so that the player stays
    # where the scrub leaves it.
    def controls():
        views = s.dump()
        if not Session.find(views, label="Play/Pause", all=True):
            s.tap((512, 300))
            views = s.until(lambda v: Session.find(v, label="Play/Pause", all=True) and v, "the controls", 10)
        return views
    wait_for(lambda: (elapsed(controls()) or 0) >= 1, "Clip A to play", 60)
    s.tap(Session.find(controls(), label="Play/Pause"))

    def standing():
        """The elapsed time when it stays the same for over a second (paused)."""
        first = elapsed(controls())
        time.sleep(1.2)
        return first if first is not None and first == elapsed(controls()) else None
    paused_at = wait_for(standing, "the elapsed time to stop", 15)

    def knob():
        """The scrubber and the centre of its knob (a 32-point image in it)."""
        views = controls()
        bar = Session.find(views, cls="OVScrubber")
        knobs = [v for v in views if v.cls == "ImageView" and abs(v.w - 32) < 1 and abs(v.h - 32) < 1
                 and bar.x <= v.center[0] <= bar.x + bar.w and bar.y <= v.center[1] <= bar.y + bar.h]
        if not knobs:
            fail(f"no knob in the scrubber {bar}")
        return bar, knobs[-1].center

    if paused_at >= SECONDS * 0.6:
        # On a busy machine the pause can land late in the clip: the knob goes back near the start first,
        # so that the drag below has room to the right.
        bar, at = knob()
        s.automate(f"drag {at[0]:.0f} {at[1]:.0f} {bar.x + bar.w * 0.15:.0f} {at[1]:.0f} 0.5 4")
        paused_at = wait_for(lambda: (lambda t: t if t is not None and 0 < t < SECONDS * 0.6 else None)(standing()),
                             "the paused player back near the start", 30)
    before = len(log.arrived("SET_POSITION"))

    # The knob dragged right and left resting there.
    bar, start = knob()
    end_x = bar.x + bar.w * 0.8
    # The finger rests long enough for every check below to be made while it is down, however busy the
    # machine is; they wait for what they need, not for a time.
    s.automate(f"drag {start[0]:.0f} {start[1]:.0f} {end_x:.0f} {start[1]:.0f} 3 40")
    # The server answers the last step (the finger rests, nothing more is asked) and the answer is seen.
    wait_for(lambda: len(log.arrived("SET_POSITION")) >= before + 3, "the scrub steps at the server", 30)

    def settled():
        entries = log.entries()
        last_request = max(i for i, (what, _, p) in enumerate(entries)
                           if what == "arrived" and p.get("type") == "SET_POSITION")
        answers = [(i, p) for what, i, p in entries[last_request:] if what == "sent"]
        acked = {p.get("messageId") for what, _, p in entries if what == "arrived" and p.get("type") == "ACKNOWLEDGEMENT"}
        return answers[-1] if answers and answers[-1][0] in acked else None
    last_id, last = wait_for(settled, "the preview of the last step, acknowledged", 30)
    second = int(last["timestamp"])
    requests = log.arrived("SET_POSITION")[before:]
    positions = [r["position"] for r in requests]
    if positions != sorted(positions) or positions[-1] <= positions[0]:
        fail(f"the scrub steps did not move right: {positions}")
    if abs(second - positions[-1]) > 0.5:
        fail(f"the last preview shows second {second} for position {positions[-1]}")

    # On screen while the finger is down: the picture in the lower left corner is the server's frame.
    corner = s.until(lambda views: [v for v in views if v.cls == "ImageView" and v.x < 100 and v.y > 400
                                    and v.w > 100 and v.h > 50], "the preview in the corner", 15)[-1]
    path = s.automate("screenshot").strip().split(" ", 1)[1]
    shot = Shot(path)
    if os.environ.get("OV_KEEP_RENDERS"):
        shutil.copy(path, os.path.join(os.environ["OV_KEEP_RENDERS"], "scrubbing-e2e-preview.png"))
    w, h = int(round(corner.w)), int(round(corner.h))
    if abs(w / h - PREVIEW_W / PREVIEW_H) > 0.05:
        fail(f"the corner picture is {corner.w}x{corner.h} points")
    def from_corner(frame):
        """The mean difference per channel between the corner and `frame` (RGB of w x h)."""
        total = count = 0
        for y in range(6, h - 6, 3):
            for x in range(6, w - 6, 3):
                at = (y * w + x) * 3
                got = shot.pixel(corner.x + x + 0.5, corner.y + y + 0.5)
                total += sum(abs(got[i] - frame[at + i]) for i in range(3))
                count += 3
        return total / count

    shown = from_corner(decoded_frame(files, second, w, h))
    if shown > 24:
        fail(f"the corner does not show the frame of second {second} (mean difference {shown:.1f})")
    # ... and not some other frame: the film's pattern repeats parts of itself every few seconds, so the frames
    # of the seconds around it are each further from the corner than the frame of its own second.
    for near in (second - 3, second - 1, second + 1, second + 3):
        other = from_corner(decoded_frame(files, near % SECONDS, w, h))
        if other <= shown:
            fail(f"the corner is as near the frame of second {near % SECONDS} ({other:.1f}) as to that of second "
                 f"{second} ({shown:.1f})")

    # The finger lifts: the picture goes, the player stands at the preview's time (still paused).
    wait_for(lambda: not [v for v in s.dump() if v.cls == "ImageView" and v.x < 100 and v.y > 400 and v.w > 100
                          and v.h > 50], "the preview to go after the finger lifted", 60)
    wait_for(lambda: elapsed(controls()) == second, f"the player at second {second}", 10)

    # Every preview the server sent was acknowledged.
    def all_acked():
        acked = {p.get("messageId") for p in log.arrived("ACKNOWLEDGEMENT")}
        return all(i in acked for i, _ in log.sent())
    wait_for(all_acked, "acknowledgements of every preview", 10)
    if len(log.sent()) < 2:
        fail(f"the server sent {len(log.sent())} previews for {len(requests)} steps")

    # Closing the player ends playback: the server is told to stop, last of all.
    s.tap(Session.find(controls(), label="Done"))
    wait_for(lambda: log.arrived("STOP"), "STOP at the server", 20)
    kinds = [p.get("type") for what, _, p in log.entries() if what == "arrived"]
    if kinds[-1] != "STOP":
        fail(f"after STOP the server got {kinds[kinds.index('STOP'):]}")
    s.stop()

print("ok")
