#!/usr/bin/env python3
"""Adding a server and the settings end to end, against the local media server and a local tracker
that names it by a PIN (as scripts/run-demo starts them): from an empty main menu the add-server
screen resolves the typed PIN through the tracker and the new server shows its folders; a typed
address with a bad port gets its alert; Settings opens from the main menu and its speed test runs
against the server to its result.

    settings_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import plistlib
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
PIN = "135790"


def add_button(session):
    """The main menu's add button: the left item of the home pane's bar."""
    views = session.dump()
    bar = [v for v in views if v.cls in ("OVBarButton", "Button", "OVButton") and v.y < 64 and v.x < 80 and v.w < 80]
    if not bar:
        fail("no add button in the bar: " + repr([v for v in views if v.y < 64]))
    return bar[0]


def settled(session, text):
    """The view showing the text once it has stayed where it is for 0.3 s: a screen that is coming in
    (or moving up over the keyboard) takes no tap that lands outside it where it will be."""
    seen = {"frame": None, "since": 0.0}

    def still():
        views = Session.find(session.dump(), text=text, all=True)
        if not views:
            return None
        view = views[-1]
        frame = (view.x, view.y, view.w, view.h)
        if frame != seen["frame"]:
            seen["frame"], seen["since"] = frame, time.monotonic()
            return None
        return view if time.monotonic() - seen["since"] >= 0.3 else None

    return wait_for(still, f"{text!r} to come to rest", 10)


def tap_until(session, text, shows, seconds=10):
    """Taps the view showing `text` (found by the program at that moment, so a screen still coming in
    is hit where it is) until `shows` is on screen: a tap that lands during a transition is ignored."""
    def attempt():
        session.automate(f'tap "{text}"', expect_ok=False)
        return session.automate(f'wait "{shows}" 2', expect_ok=False).startswith("ok")

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if attempt():
            return
    fail(f"{shows!r} did not show after tapping {text!r}; the alert: " + alert_text(session) + " the screen: " +
         repr([v.text for v in session.dump() if v.text]) + " the console: " + session.console()[-1500:])


def alert_text(session):
    return session.automate("alert", expect_ok=False)


if not os.path.exists(os.path.join(build, "vesparo-test-tracker")):
    print("no tracker program built")
    sys.exit(77)

with Session(build, root, tracker_pin=PIN, saved_connection=False) as s:
    s.wait("Settings", 30)

    # --- by PIN through the tracker ----------------------------------------------------------------
    s.tap(add_button(s))
    s.wait("Specify Manually")
    # The PIN field takes the keyboard once the screen has come in.
    wait_for(lambda: s.automate(f'type "{PIN}"', expect_ok=False).startswith("ok"), "the PIN field to edit", 10)
    s.tap(settled(s, "Add"))
    # The record the tracker's answer made: the server's id, its certificate pin and the PIN.
    prefs = os.path.join(s.home, "Library", "Preferences", "com.orvane.vesparo-hd.plist")

    def saved():
        try:
            records = plistlib.load(open(prefs, "rb")).get("connections", [])
        except (OSError, plistlib.InvalidFileException, ValueError):
            return None
        return [r for r in records if r.get("serverPin") == PIN]

    deadline = time.monotonic() + 30
    while not saved() and time.monotonic() < deadline:
        time.sleep(0.1)
    if not saved():
        fail("no record added by PIN; the console: " + s.console()[-2000:] + " the alert: " + alert_text(s) + " the screen: " +
             repr([v.text for v in s.dump() if v.text]))
    record = saved()[0]
    if record.get("connectionType") != 0 or not record.get("certificateHash") or record.get("displayName") != f"Server: {PIN}":
        fail(f"the record is {record}")

    # The new server is listed in the menu and opens there.
    wait_for(lambda: not Session.find(s.dump(), text="Add Server", all=True), "the add-server screen to close", 10)
    s.wait(f"Server: {PIN}", 10)
    s.tap(settled(s, f"Server: {PIN}"))
    if not s.automate('wait "Series" 60', expect_ok=False).startswith("ok"):
        fail("the server added by PIN shows no folders; the screen: " + repr([v.text for v in s.dump() if v.text]) + " the console: " +
             s.console()[-1500:])
    s.wait("Movies", 5)
    tap_until(s, "Settings", "Connection Speed Test")
    # The home pane takes no touch until its push has ended and the menu has left the stack.
    wait_for(lambda: not any(v.text == "History" for v in s.dump()), "the end of the push", 10)

    # --- Settings: the speed test against the server -------------------------------------------------
    s.tap(settled(s, "Connection Speed Test"))
    deadline = time.monotonic() + 90
    while "Benchmark" not in alert_text(s) and time.monotonic() < deadline:
        time.sleep(0.2)
    if "Benchmark Result" not in alert_text(s):
        fail("no speed-test result; the alert: " + alert_text(s) + " the screen: " +
             repr([v.text for v in s.dump() if v.text]) + " the console: " + s.console()[-1500:])
    out = alert_text(s)
    if "Latency:" not in out or "Kbps" not in out:
        fail("the result names no latency and throughput: " + out)
    s.automate('alert', 'answer "Ok"')
    s.wait("Clear Thumbnail Cache")
    s.stop()

# --- a typed address with a bad port, from the menu without a server ------------------------------------
with Session(build, root, saved_connection=False) as s:
    s.wait("Settings", 30)
    s.tap(add_button(s))
    s.wait("Specify Manually")
    s.tap(settled(s, "Specify Manually"))
    s.wait("45633")  # the default port
    settled(s, "45633")
    fields = Session.find(s.dump(), cls="TextField", all=True)
    s.tap(fields[0])
    wait_for(lambda: s.automate('type "127.0.0.1"', expect_ok=False).startswith("ok"), "the host field to edit", 10)
    s.tap(fields[1])
    # Typed after the default port: far past 65535.
    s.automate('type "70000"')
    s.tap(settled(s, "Add"))
    wait_for(lambda: "Valid port must be specified." in alert_text(s), "the port alert", 10)
    s.stop()

print("ok")
