#!/usr/bin/env python3
"""How the program ends, whatever ends it, against the local media server:

- its X display goes away under it (the Xvfb it shows its window on is killed): it ends by itself
  with status 1 and one line saying the display was lost, its home intact (the saved server still
  in its settings), its lock released (another program may take the home) and its socket gone;
- SIGTERM and SIGINT while a question is on the screen (the server's password prompt), while
  that question is asked on the terminal (the program on a pseudo-terminal without a window), while
  a clip plays and while a file downloads: it ends with status 0, lock released, socket gone, and
  the terminal's echo back on; what was saved is what a normal end saves: the place reached in the
  clip is in the shared store, and the download, started again, is taken up from its bytes.

Each end is waited for with a deadline far beyond the few seconds it takes, so a loaded machine
does not fail it; a program that hangs does. Skipped in part (the display case) without Xvfb.

    program_end_e2e.py BUILD_DIR SOURCE_DIR
"""
import contextlib
import fcntl
import os
import plistlib
import pty
import re
import signal
import sqlite3
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import DEFAULT_LIBRARY, DEMO_PREFERENCES, DEMO_SERVER_ARGS, Session, fail, start_xvfb, wait_for  # noqa: E402
from videoshots import demo_library  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
ENDS_WITHIN = 30  # seconds; the program takes well under 5 on a quiet machine


def lock_free(home):
    """Whether the home's lock can be taken now (no process holds it)."""
    fd = os.open(os.path.join(home, "vesparo-hd.lock"), os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


def ended(s, status, what):
    """Waits for the program to leave; checks its status, its lock and its socket. Returns the seconds taken."""
    start = time.monotonic()
    try:
        code = s.program.wait(timeout=ENDS_WITHIN)
    except Exception:
        fail(f"the program did not end {what}")
    took = time.monotonic() - start
    if code != status:
        fail(f"the program ended {what} with {code}, not {status}:\n" + open(os.path.join(s.folder, "stderr.txt")).read())
    if not lock_free(s.home):
        fail(f"the home's lock is still held after the program ended {what}")
    if os.path.exists(s.sock):
        fail(f"the program left its socket behind {what}")
    print(f"ended {what} in {took:.2f} s")
    return took


def password_prompt(s):
    """Opens the saved server, which wants a password: its prompt is the question on screen."""
    s.wait("Test Server", 60)
    s.tap(Session.find(s.dump(), cls="Label", text="Test Server"))
    wait_for(lambda: "Authentication Required" in s.automate("alert", expect_ok=False), "the password prompt", 60)


# --- the display goes away -------------------------------------------------------------------------
xvfb, display = start_xvfb()
if xvfb:
    try:
        with Session(build, root, env={"DISPLAY": display}) as s:
            s.wait("Test Server", 60)
            # Settled: its window is up and drawn.
            s.automate("settle 60")
            xvfb.kill()
            xvfb.wait()
            ended(s, 1, "when its display went away")
            err = open(os.path.join(s.folder, "stderr.txt")).read()
            said = [line for line in err.splitlines() if "was lost" in line]
            if len(said) != 1 or display not in said[0]:
                fail("not one line saying the display was lost:\n" + err)
            prefs = os.path.join(s.home, "Library", "Preferences", "com.orvane.vesparo-hd.plist")
            with open(prefs, "rb") as f:
                settings = plistlib.load(f)
            if [c.get("displayName") for c in settings.get("connections", [])] != ["Test Server"]:
                fail(f"the saved server did not survive: {settings}")
    finally:
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()
else:
    print("SKIP (display case): Xvfb is not installed")

# --- signals while a question is asked ---------------------------------------------------------------
for sig in (signal.SIGTERM, signal.SIGINT):
    name = signal.Signals(sig).name
    with Session(build, root, server_args=["--password", "secret"]) as s:
        password_prompt(s)
        s.program.send_signal(sig)
        ended(s, 0, f"on {name} with a question on the screen")

    master, slave = pty.openpty()
    try:
        with Session(build, root, server_args=["--password", "secret"], stdin=slave) as s:
            os.close(slave)
            slave = -1
            password_prompt(s)
            # The terminal asks it too (on standard error, standard output being no terminal here).
            wait_for(lambda: "Authentication Required" in open(os.path.join(s.folder, "stderr.txt")).read(),
                     "the question on the terminal", 60)
            s.program.send_signal(sig)
            ended(s, 0, f"on {name} with a question on the terminal")
            if not termios.tcgetattr(master)[3] & termios.ECHO:
                fail(f"the terminal's echo stayed off after {name}")
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
# --- signals while playing and while downloading ------------------------------------------------------
videos, _ = demo_library(build, root)
downloads = dict(DEFAULT_LIBRARY, **{"Movies/Clip A.mp4": bytes(1280 * 1024)})


def pictures_shown(s):
    """How many pictures the program says it has shown of the playing item (0 when none plays)."""
    reply = s.automate("statistics", expect_ok=False).splitlines()
    found = re.search(r"\bpictures-shown=(\d+)", reply[0]) if reply else None
    return int(found.group(1)) if found else 0


def last_positions(home):
    """The places kept in the home's shared store ("lastPosition" entries), in seconds, read with
    Python's own SQLite."""
    stores = [os.path.join(folder, name) for folder, _, names in os.walk(home) for name in names
              if name == "SharedData.db"]
    positions = []
    for store in stores:
        with contextlib.closing(sqlite3.connect(f"file:{store}?mode=ro", uri=True)) as db:
            for (text,) in db.execute("select string_data from entry where type = 2"):
                found = re.search(r'"lastPosition"\s*:\s*([0-9.eE+-]+)', text or "")
                if found:
                    positions.append(float(found.group(1)))
    return positions


def fetched(s):
    return any(line.startswith("fetch: ") for line in s.server_output().splitlines())


for sig in (signal.SIGTERM, signal.SIGINT):
    name = signal.Signals(sig).name
    with Session(build, root, library=videos, server_args=DEMO_SERVER_ARGS, preferences=DEMO_PREFERENCES) as s:
        s.open_server("Test Server", "Movies")
        s.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith("Clip A")] or [None])[-1])
        wait_for(lambda: fetched(s), "the clip's stream", 60)
        # Some seconds of it shown, so that there is a place to keep. The place is kept from the player's
        # report of where it stands, made once a second on the main loop, which a busy machine runs late: the
        # clip plays on to 5 s, so that a report past 2 s has been made whatever the pace.
        wait_for(lambda: pictures_shown(s) >= 125, "five seconds of the clip", 60)
        s.program.send_signal(sig)
        ended(s, 0, f"on {name} while playing")
        # Saved as on a normal end: the place reached is in the shared store.
        kept = last_positions(s.home)
        if not any(position >= 2.0 for position in kept):
            fail(f"no place in the clip was kept after {name} while playing: {kept}")
        print(f"kept after {name} while playing: {kept}")
    # Served slowly: the transfer is still under way when the signal comes.
    with Session(build, root, library=downloads, server_args=["--download-rate", str(32 * 1024)]) as s:
        s.open_server("Test Server", "Movies")
        s.tap(Session.find(s.dump(), cls="Label", text="Movies"))
        s.wait("Clip A.mp4", 30)
        s.download_from_list("Clip A.mp4")
        s.wait("Downloading ", 60)  # the main menu's row follows the transfer
        # Some bytes have come (a resume needs them): the partial file in the program's tmp has grown.
        def partial_bytes():
            folder = os.path.join(s.home, "tmp")
            return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)
                       if re.fullmatch(r"download-[0-9a-f]{16}\.part", f))
        wait_for(lambda: partial_bytes() > 0, "the first bytes of the transfer", 60)
        s.program.send_signal(sig)
        ended(s, 0, f"on {name} while downloading")
        # Saved as on a normal end: started again, the program takes the transfer up from the bytes it held.
        before = s.server_output().count("download: ")
        s.relaunch()

        def resumed():
            lines = [line for line in s.server_output().splitlines() if line.startswith("download: ")][before:]
            return next((line for line in lines if re.search(r" 206 from [1-9]\d*", line)), None)
        wait_for(resumed, f"the transfer taken up from its bytes after {name}", 90)
        s.program.send_signal(sig)
        ended(s, 0, f"on {name} after the restart")
print("ok")
