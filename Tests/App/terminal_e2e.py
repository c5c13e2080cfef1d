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
from endtoend import Session, fail  # noqa: E402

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
# file; its first error is said once on the terminal, in words. Here a tracker whose state of the server
# nobody can decrypt (it encrypts with another remote id than the server's) makes errors over and over.
SERVICE_LINES = re.compile(r">>>>> \d{4}-\d\d-\d\d <<<<<|TrackerClientMethods\.cpp:\d+|CryptoHelper\.cpp:\d+|"
                           r"bad decrypt|most probably invalid")
NOTICE = "the tracker service reported a problem; the details are in the log file"
with Session(build, root, tracker_pin="135790", tracker_remote_id="another-remote-id-0000") as s:
    s.open_server()
    s.until(lambda views: s.console().count("most probably invalid") >= 2, "two decryption errors in the log", 90)
    if not re.search(r">>>>> \d{4}-\d\d-\d\d <<<<<", s.console()):
        fail("the service core's date banner is not in the log file")
    said = [line for line in terminal(s).splitlines() if SERVICE_LINES.search(line)]
    if said:
        fail("the service core's lines on the terminal:\n" + "\n".join(said[:10]))
    notices = [line for line in terminal(s).splitlines() if NOTICE in line]
    if len(notices) != 1 or s.log not in notices[0]:
        fail(f"the problem was said {len(notices)} times on the terminal:\n" + terminal(s)[-2000:])
    s.stop()

# A damaged settings file: one alert in the window, the moved-aside name in the log.
with Session(build, root, preferences_file=b"<?xml version=\"1.0\"?><plist><dict><key>connections</key>") as s:
    s.wait("Settings Reset")
    s.wait("The settings file could not be read")
    moved = re.search(r"moved it to (\S+\.corrupt-\d+)", s.console())
    if not moved:
        fail("the log does not name the moved-aside settings file:\n" + s.console()[-2000:])
    if not os.path.exists(moved.group(1)):
        fail("the moved-aside file is not where the log says: " + moved.group(1))
    s.automate('answer "OK"')
    s.until(lambda views: not any(v.text == "Settings Reset" for v in views), "the alert to close")
    s.stop()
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
