#!/usr/bin/env python3
"""A file that breaks off while it plays, in the running program with the demo's server and settings (".mp4"
streamed as it is): an .mp4 the ffmpeg tool made with its index at the front, cut after 40 % of its bytes.
It opens and plays up to the cut, where the player screen's alert says "Playback failed for Cut.mp4" with
"The media ends before its stated duration.". Its Continue closes the player, as after any other failure:
the folder shows again (never a black player with no time bar whose Play does nothing), and the file can
be tapped and played again, to the same alert.

Then a .mkv cut the same way, converted by a server that fails every "closePlayback" call: its failure is
still told ("Playback failed for Cut.mkv" with the player's own words for it) and its Continue closes the
player; a play never ends without a word because the server's close call went wrong.

    dead_player_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Failure, Session, encode_clip, ffmpeg, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
WANTED = "Playback failed for Cut.mp4\n\nThe media ends before its stated duration."


def cut_clip(extension="mp4"):
    """Eight seconds of pictures and tone (an .mp4 with its index at the front), cut after 40 % of its bytes."""
    with tempfile.TemporaryDirectory(prefix="dead-player-") as folder:
        plain, made = os.path.join(folder, "plain.mp4"), os.path.join(folder, "made." + extension)
        encode_clip(plain, "testsrc2=size=320x180", 8, preset="ultrafast")
        ffmpeg("-i", plain, "-c", "copy", *(["-movflags", "+faststart"] if extension == "mp4" else []), made)
        with open(made, "rb") as f:
            whole = f.read()
    return whole[:len(whole) * 2 // 5]


def player_open(views):
    return any(v.cls == "OVVideoView" for v in views)


def alert_message(s):
    reply = s.automate('wait "Playback failed for" 60', expect_ok=False)
    if not reply.startswith("ok"):
        fail(f"no playback-failed alert: {reply.strip()}\n" + "\n".join(map(repr, s.dump())))
    alert = s.automate("alert")
    message = next((line[len("message "):] for line in alert.splitlines() if line.startswith("message ")), "")
    return message.strip('"').replace("\\n", "\n")


with Session(build, root, library={"Movies/Cut.mp4": cut_clip()}, server_args=DEMO_SERVER_ARGS,
             preferences=DEMO_PREFERENCES) as s:
    s.play_clip("Cut.mp4")
    for attempt in (1, 2):
        message = alert_message(s)
        if message != WANTED:
            fail(f"attempt {attempt}: the alert says {message!r}, wanted {WANTED!r}")
        s.keep(f"alert-{attempt}.png")
        s.automate('answer "Continue"')
        # The player closes: the folder with the file's row shows again.
        views = s.until(lambda v: not player_open(v) and [w for w in v if w.text == "Cut.mp4"] and v,
                        f"attempt {attempt}: the player to close after its alert", 30)
        s.keep(f"closed-{attempt}.png")
        if attempt == 2:
            break
        # The file plays again from its row: Play is never dead.
        row = [v for v in views if v.text == "Cut.mp4"][-1]
        s.tap_until(lambda v: row, lambda v: Session.find(v, label="Play", all=True),
                    "the player with its play button", 30)
        s.until(lambda v: [b for b in Session.find(v, label="Play", all=True)
                           if abs(b.w - 470) < 1 and abs(b.center[0] - 512) < 1], "the play button at rest", 15)
        s.tap_until(lambda v: Session.find(v, label="Play"), lambda v: not Session.find(v, label="Play", all=True),
                    "the initial play screen to go", 15)
    # Each play gave its mapped stream back (the calls may still be on their way).
    try:
        wait_for(lambda: s.server_lines("call: ").count("unmapItem") == 2, "the two mapped streams given back", 20)
    except Failure:
        fail("the server's calls: " + repr(s.server_lines("call: ")))
    if s.server_lines("call: ").count("mapItem") != 2:
        fail("the server's calls: " + repr(s.server_lines("call: ")))
    s.stop()

CUT_MKV = "Playback failed for Cut.mkv\n\n"
with Session(build, root, library={"Movies/Cut.mkv": cut_clip("mkv")},
             server_args=(*DEMO_SERVER_ARGS, "--fail-method", "closePlayback"), preferences=DEMO_PREFERENCES) as s:
    s.play_clip("Cut.mkv")
    message = alert_message(s)
    if not message.startswith(CUT_MKV) or message == CUT_MKV:
        fail(f"the alert says {message!r}")
    s.keep("alert-mkv.png")
    s.automate('answer "Continue"')
    s.until(lambda v: not player_open(v) and [w for w in v if w.text == "Cut.mkv"] and v,
            "the player to close after the .mkv's alert", 30)
    s.keep("closed-mkv.png")
    try:
        wait_for(lambda: "closePlayback" in s.server_lines("call: "), "the server asked to close the playback", 20)
    except Failure:
        fail("the server was never asked to close the playback: " + repr(s.server_lines("call: ")))
    s.stop()
print("ok")
