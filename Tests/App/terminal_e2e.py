#!/usr/bin/env python3
"""What a person meets on the terminal and in the window, end to end: the developers' diagnostic lines
(layout values, object lifetimes, every manager-state version) reach the log file but not the terminal,
unless the program runs with --verbose; a damaged settings file is said once in the window, with the
name it was moved to in the log; and so are saved servers that could not be read.

    terminal_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, start_xvfb, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
DIAGNOSTIC = re.compile(r"Setting content size to|dealloc|Manager state version|UISwipableTableViewCell")


def terminal(session):
    path = os.path.join(session.folder, "stderr.txt")
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def browse_a_folder(session):
    session.open_server()
    session.tap(session.find(session.dump(), cls="Label", text="Series"))
    session.wait("Episode 1")
    # The breadcrumbs have laid out their content by now; the line is in the log file.
    session.until(lambda views: "Setting content size to" in session.console(), "the breadcrumbs' layout line")


# A person's run: the lines are in the log file only.
with Session(build, root) as s:
    browse_a_folder(s)
    said = [line for line in terminal(s).splitlines() if DIAGNOSTIC.search(line)]
    if said:
        fail("diagnostic lines on the terminal:\n" + "\n".join(said[:10]))
    s.stop()

# With --verbose they reach the terminal too.
with Session(build, root, args=["--verbose"]) as s:
    browse_a_folder(s)
    s.until(lambda views: "Setting content size to" in terminal(s), "the layout line on the terminal")
    s.stop()

# The service core's lines (its date banners, each line with its source file and line) go to the log
# file; its first error is said once on the terminal, in words. Here the tracker encrypts its state of the
# server with another remote id than the server's, so that nobody can read it: a server added by PIN is
# resolved through it after a restart, and fails there each time it is tried again.
SERVICE_LINES = re.compile(r">>>>> \d{4}-\d\d-\d\d <<<<<|TrackerClientMethods\.cpp:\d+|CryptoHelper\.cpp:\d+|"
                           r"bad decrypt|most probably invalid")
NOTICE = "the tracker service reported a problem; the details are in the log file"
PIN = "135790"


with Session(build, root, tracker_pin=PIN, tracker_remote_id="another-remote-id-0000", saved_connection=False) as s:
    s.add_by_pin(PIN)
    # Used once: the server tells its own remote id, which the record keeps from then on.
    s.open_server(f"Server: {PIN}")
    s.stop()
    # The program comes back to that server, and tries it again and again.
    s.relaunch()
    wait_for(lambda: max(s.console().count("most probably invalid"), terminal(s).count("most probably invalid")) >= 2,
             "two decryption errors", 90)
    if s.console().count("most probably invalid") < 2:
        fail("the decryption errors are not in the log file")
    if not re.search(r">>>>> \d{4}-\d\d-\d\d <<<<<", s.console()):
        fail("the service core's date banner is not in the log file")
    said = [line for line in terminal(s).splitlines() if SERVICE_LINES.search(line)]
    if said:
        fail("the service core's lines on the terminal:\n" + "\n".join(said[:10]))
    # Each resolve through the tracker is a developer's line.
    if "Tracker Worker Resolve" not in s.console():
        fail("the tracker worker's resolve is not in the log file")
    if "Tracker Worker Resolve" in terminal(s):
        fail("the tracker worker's resolve on the terminal")
    notices = [line for line in terminal(s).splitlines() if NOTICE in line]
    if len(notices) != 1 or s.log not in notices[0]:
        fail(f"the problem was said {len(notices)} times on the terminal:\n" + terminal(s)[-2000:])
    s.stop()

# A damaged settings file: one alert in the window, the moved-aside name in the log. The alert's line is
# in the log file; on the terminal only when nothing else shows the alert: without a display (and without
# a terminal to ask on, as here) the line is how a person learns of it; with a window it is not said again.
ALERT_LINE = 'Alert "Settings Reset": '
xvfb, display = start_xvfb()
try:
    for shown_in in ([None, display] if display else [None]):
        with Session(build, root, preferences_file=b"<?xml version=\"1.0\"?><plist><dict><key>connections</key>",
                     display=shown_in) as s:
            s.wait("Settings Reset")
            s.wait("The settings file could not be read")
            moved = re.search(r"moved it to (\S+\.corrupt-\d+)", s.console())
            if not moved:
                fail("the log does not name the moved-aside settings file:\n" + s.console()[-2000:])
            if not os.path.exists(moved.group(1)):
                fail("the moved-aside file is not where the log says: " + moved.group(1))
            s.automate('answer "OK"')
            s.until(lambda views: not any(v.text == "Settings Reset" for v in views), "the alert to close")
            where = "in a window" if shown_in else "without a display"
            if ALERT_LINE not in s.console():
                fail(f"{where}: the alert's line is not in the log file")
            said = terminal(s).count(ALERT_LINE)
            if said != (0 if shown_in else 1):
                fail(f"{where}: the alert's line said {said} times on the terminal:\n" + terminal(s)[-2000:])
            s.stop()
finally:
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
# Saved servers that name no server (here a string and an empty record): left out of the list, said
# once in the window, counted in the log.
DAMAGED_SERVERS = (b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>connections</key>'
                   b'<array><string>Broken</string><dict/></array></dict></plist>')
with Session(build, root, preferences_file=DAMAGED_SERVERS) as s:
    s.wait("Saved Servers Damaged")
    s.wait("2 saved servers could not be read and were left out of the list.")
    if "2 of the saved records could not be read" not in s.console():
        fail("the log does not count the unreadable saved servers:\n" + s.console()[-2000:])
    s.automate('answer "OK"')
    s.until(lambda views: not any(v.text == "Saved Servers Damaged" for v in views), "the alert to close")
    if any(v.text == "Broken" for v in s.dump()):
        fail("a row for the unreadable record")
    s.stop()
print("ok")
