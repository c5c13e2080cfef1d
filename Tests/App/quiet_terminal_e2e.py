#!/usr/bin/env python3
"""The terminal of a normal session, end to end: a server added by its PIN through the tracker, a clip played
to its end, a file queued for download that the server converts first, and the server gone for a while (the message session fails again and again
while the program tries to reconnect), then back and gone again. The terminal says what a person needs:
one line that there is no sound device (on a machine without a sound card, as the test machine is: the
sound library's own search for one goes to the log file), and a reconnect failure once until it changes
(again after the session was open once more). The developers' lines (each play's statistics, the
subtitle choice, the converted item, the manager-state stream and the message session coming and going,
the queued file the window's flash already says, the PIN's translation, a call made while no server is
chosen) and the sound library's lines are in the log file only.

    quiet_terminal_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, encode_clip, fail, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]

# Lines for developers: in the log file, never on the terminal of a run without --verbose.
LOG_ONLY = re.compile(r"ALSA lib|Played \"|Subtitle already ok|Converted item:|Tracker Worker Resolve|"
                      r"\] (Will start|Did start|Finished [01])$|Manager state stream|Message session (open|ended)|"
                      r"File was added to download queue|translated via tracker service|"
                      r"can't call method without active connection|Applying workaround!")
NO_SOUND = "No sound device could be opened"
PIN = "135790"
FAILED = "Message session failed: "


def library():
    """Two short clips made by the ffmpeg tool: an .mp4 that plays as it is, and a .mkv that the server
    converts for a download."""
    with tempfile.TemporaryDirectory(prefix="quiet-media-") as folder:
        os.makedirs(os.path.join(folder, "Movies"))
        encode_clip(os.path.join(folder, "Movies", "Short Clip.mp4"), "testsrc2=size=320x180", 2, preset="ultrafast")
        encode_clip(os.path.join(folder, "Movies", "Wide Clip.mkv"), "testsrc2=size=320x180", 2, preset="ultrafast")
        return read_files(folder, {})


def terminal(session):
    path = os.path.join(session.folder, "stderr.txt")
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def start_server(session):
    """The media server again on its port, its output after the earlier run's."""
    session.server = subprocess.Popen(
        [os.path.join(session.build, "vesparo-test-server"), "--library", session.library, "--port", str(session.port),
         "--identity", os.path.join(session.folder, "server-identity"), *DEMO_SERVER_ARGS],
        stdout=open(session.server_log_path, "a"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def stop_server(session):
    session.server.send_signal(signal.SIGTERM)
    if session.server.wait(timeout=30) != 0:
        fail("the server did not stop cleanly:\n" + session.server_output())


def failures_in(text):
    return [line[line.index(FAILED):] for line in text.splitlines() if FAILED in line]


with Session(build, root, library=library(), server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES,
             tracker_pin=PIN) as s:
    # The same server added by its PIN: the tracker translates the PIN.
    s.add_by_pin(PIN)
    wait_for(lambda: "translated via tracker service to public ID" in s.console(), "the PIN's translation in the log file")

    # A play to the end (the player goes round the folder and closes): the sound is tried at the first play.
    s.play_clip("Short Clip")
    wait_for(lambda: 'Played "Short Clip.mp4"' in s.console(), "the play's statistics in the log file", 60)
    s.until(lambda views: not any(v.cls == "OVVideoView" for v in views) and views, "the player to close", 60)

    # A download the server converts first, and one of the file as it is.
    s.download_from_list("Wide Clip")
    wait_for(lambda: "Converted item: c-" in s.console(), "the converted item in the log file", 30)
    s.download_from_list("Short Clip")

    # The server goes: the message session fails each time the program tries again.
    stop_server(s)
    wait_for(lambda: len(failures_in(s.console())) >= 3, "three failed reconnects in the log file", 90)
    said = failures_in(terminal(s))
    if len(said) != 1:
        fail(f"a reconnect failure said {len(said)} times on the terminal while the log has "
             f"{len(failures_in(s.console()))}:\n" + "\n".join(said))

    # Back, and gone again: the failure after a session that was open is said once more.
    opened = s.console().count("Message session open with")
    start_server(s)
    wait_for(lambda: s.console().count("Message session open with") > opened, "the message session to open again", 90)
    logged = len(failures_in(s.console()))
    stop_server(s)
    wait_for(lambda: len(failures_in(s.console())) >= logged + 3, "three more failed reconnects in the log file", 90)
    said = failures_in(terminal(s))
    if len(said) != 2:
        fail(f"after a success, the reconnect failure said {len(said)} times in all on the terminal:\n" + "\n".join(said))
    # One message session per time the server was there, each ended once when it went.
    sessions = [line for line in s.console().splitlines() if "Message session open with" in line or
                "Message session ended" in line]
    if len(sessions) != 4:
        fail(f"{len(sessions)} message-session openings and endings for a server there twice:\n" + "\n".join(sessions))
    start_server(s)

    log, shown = s.console(), terminal(s)
    for wanted in ('Played "Short Clip.mp4": pictures-shown=', "Converted item: c-", "Manager state streaming",
                   "Manager state stream down", "Message session open with", "Message session ended",
                   "File was added to download queue", "translated via tracker service to public ID"):
        if wanted not in log:
            fail(f"{wanted!r} is not in the log file")
    leaked = [line for line in shown.splitlines() if LOG_ONLY.search(line)]
    if leaked:
        fail("developers' lines on the terminal:\n" + "\n".join(leaked[:20]))
    # Without a sound card, the sound library's search is in the log file, and the terminal has one line.
    if not os.path.exists("/dev/snd") or "ALSA lib" in log:
        if "ALSA lib" not in log:
            fail("the sound library's lines are not in the log file")
        if shown.count(NO_SOUND) != 1:
            fail(f"the missing sound device said {shown.count(NO_SOUND)} times on the terminal:\n{shown[-3000:]}")
    s.stop()
print("ok")
