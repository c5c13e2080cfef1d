#!/usr/bin/env python3
"""`make run` (scripts/run-demo) as a person meets it over several runs on one demo home:
- two runs started at once: one takes the home and works, the other says the home is in use and starts
  nothing (no server of its own, no change to the saved connection);
- a second run beside a working one leaves it working and its files as they were;
- a server added by PIN on the add-server screen reads as available (the demo server answers the presence
  stream) and works in that run and after the next `make run` too
  (the server and the tracker keep what identifies the server), and no run's log says that the
  tracker's state could not be decrypted;
- the terminal gets none of the developers' lines (date banners, the service core's lines with their
  source file and line, the tracker's decryption errors).

With "connections" after the folders, the saved connections over runs instead:
- the demo server calls itself by an id of its own (not "SRV-1"), the same from run to run;
- when the server moves to another port, the demo's own saved connection follows it and a server the
  user added by hand at 127.0.0.1 keeps its port;
- a home from before the script kept the demo connection's id (and the server its own id), with a
  record the program made by PIN of a server that called itself "SRV-1": the demo's saved connection
  is still found and follows the port, the user's keeps its own, and the record by PIN still opens.

    demo_runs_e2e.py BUILD_DIR SOURCE_DIR [connections]
"""
import os
import plistlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Session, fail, headless_env, make_demo_media, wait_for  # noqa: E402

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
scenario = sys.argv[3] if len(sys.argv) > 3 else "runs"
run_demo = os.path.join(root, "scripts", "run-demo")
PIN = "135790"
groups = []  # process groups of the runs, ended at the close
# What a person must not meet on the terminal.
DEVELOPER_LINES = re.compile(r">>>>> \d{4}-\d\d-\d\d <<<<<|\.cpp:\d+|bad decrypt|most probably invalid|"
                             r"UISwipableTableViewCell")


class Run(Session):
    """One `scripts/run-demo` on the demo folder `folder`, driven through the channel as a Session is."""

    def __init__(self, folder):
        self.root, self.build = root, build
        self.automate_path = os.path.join(root, "scripts", "automate")
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.sock = os.path.join(self.home, "tmp", "automation.sock")
        self.log = os.path.join(self.home, "Library", "Logs", "VesparoHD", "console.log")
        self.log_from = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        self.output = os.path.join(os.path.dirname(folder), "run-demo-%d.out" % time.time_ns())
        self.proc = subprocess.Popen([run_demo, build], cwd=root, stdin=subprocess.DEVNULL,
                                     stdout=open(self.output, "w"), stderr=subprocess.STDOUT,
                                     env=headless_env(VESPARO_DEMO_DIR=folder), start_new_session=True)
        groups.append(self.proc.pid)

    def said(self):
        return open(self.output, errors="replace").read()

    def console(self):
        """The console lines written since this run began."""
        if not os.path.exists(self.log):
            return ""
        with open(self.log, errors="replace") as f:
            f.seek(self.log_from)
            return f.read()

    def program_pid(self):
        with open(os.path.join(self.home, "vesparo-hd.lock")) as f:
            return int(f.read().strip())

    def up(self):
        wait_for(lambda: os.path.exists(self.sock) or self.proc.poll() is not None, "the automation channel", 180)
        if self.proc.poll() is not None:
            fail("run-demo ended early:\n" + self.said())

    def stop(self):
        os.kill(self.program_pid(), signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("the demo did not stop")
        if code != 0:
            fail(f"run-demo ended with {code}:\n" + self.said())
        if DEVELOPER_LINES.search(self.said()):
            fail("developers' lines on the terminal:\n" +
                 "\n".join(line for line in self.said().splitlines() if DEVELOPER_LINES.search(line))[:3000])


def preferences(folder):
    with open(os.path.join(folder, "home", "Library", "Preferences", "com.orvane.vesparo-hd.plist"), "rb") as f:
        return plistlib.load(f)


def kept_files(folder):
    """What a second run must leave alone: the saved settings, the server's port and output."""
    out = {}
    for name in ("home/Library/Preferences/com.orvane.vesparo-hd.plist", "server-port", "server.log", "tracker.log"):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def add_button(run):
    """The main menu's add button: the left item of the home pane's bar."""
    views = run.dump()
    bar = [v for v in views if v.cls in ("OVBarButton", "Button", "OVButton") and v.y < 64 and v.x < 80 and v.w < 80]
    if not bar:
        fail("no add button in the bar: " + repr([v for v in views if v.y < 64]))
    return bar[0]


def settled(run, text):
    """The view showing the text once it has stayed where it is for 0.3 s."""
    seen = {"frame": None, "since": 0.0}

    def still():
        views = Session.find(run.dump(), text=text, all=True)
        if not views:
            return None
        view = views[-1]
        frame = (view.x, view.y, view.w, view.h)
        if frame != seen["frame"]:
            seen["frame"], seen["since"] = frame, time.monotonic()
            return None
        return view if time.monotonic() - seen["since"] >= 0.3 else None

    return wait_for(still, f"{text!r} to come to rest", 20)


def opens(run, name):
    """Taps the server's row in the main menu and waits for its folders there."""
    run.wait(name, 30)
    settled(run, name)
    # Tapped again when a tap came while the menu still moved (choosing the same server twice does no harm).
    try:
        run.tap_until(lambda views: ([v for v in views if v.cls == "Label" and v.text == name] or [None])[-1],
                      lambda views: Session.find(views, cls="Label", text="Series", all=True), "the folders", 60,
                      again_after=5.0)
    except Exception:
        fail(f"the server {name} shows no folders; the screen: " + repr([v.text for v in run.dump() if v.text]) +
             " the console: " + run.console()[-2000:])


def main(scratch):
    folder = os.path.join(scratch, "demo")
    # The demo's videos as run-demo makes them (made once for all tests): the runs keep them.
    make_demo_media(build, root, os.path.join(folder, "library"), manifest=True)

    # --- two runs at once: one works, the other starts nothing ---------------------------------------
    first, other = Run(folder), Run(folder)
    ended = wait_for(lambda: [r for r in (first, other) if r.proc.poll() is not None] or None,
                     "one of the two runs to refuse", 120)
    refused = ended[0]
    running = other if refused is first else first
    if refused.proc.returncode != 1 or "is in use by process" not in refused.said():
        fail(f"the second run: exit {refused.proc.returncode}:\n" + refused.said())
    if "starting the demo server" in refused.said() or "media server on" in refused.said():
        fail("the refused run started servers of its own:\n" + refused.said())
    running.up()
    opens(running, "Demo Server")
    port = int(open(os.path.join(folder, "server-port")).read())
    saved = [c for c in preferences(folder)["connections"] if c.get("customHost") == "127.0.0.1"]
    if [c.get("customPort") for c in saved] != [port]:
        fail(f"the saved connection points at {[c.get('customPort') for c in saved]}, the server listens on {port}")

    # --- a run beside the working one touches nothing -------------------------------------------------
    before = kept_files(folder)
    beside = Run(folder)
    if beside.proc.wait(timeout=60) != 1 or "is in use by process" not in beside.said():
        fail(f"a run beside a working one: exit {beside.proc.returncode}:\n" + beside.said())
    if kept_files(folder) != before:
        fail("a run beside a working one changed " +
             ", ".join(name for name in before if kept_files(folder)[name] != before[name]))
    running.automate("dump")  # the channel still belongs to the working run

    # --- a server added by PIN works in this run ---------------------------------------------------------
    running.tap_until(lambda views: add_button(running),
                      lambda views: Session.find(views, text="Specify Manually", all=True), "the add-server screen", 30)
    wait_for(lambda: running.automate(f'type "{PIN}"', expect_ok=False).startswith("ok"), "the PIN field to edit", 10)
    running.tap(settled(running, "Add"))
    wait_for(lambda: not Session.find(running.dump(), text="Specify Manually", all=True), "the add-server screen to go", 30)
    # The demo server answers the presence stream: its row added by PIN reads it available (seen on the local
    # network where a DNS-SD daemon announces it, else remotely), not "Possibly available remotely".
    available = ("Available remotely", "Available on local network")
    statuses = {}

    def pin_row_available():
        views = running.dump()
        statuses["seen"] = sorted({v.text for v in views if v.text and "vailable" in v.text})
        return any(Session.find(views, text=text, all=True) for text in available)

    try:
        wait_for(pin_row_available, "the server added by PIN to read as available", 60)
    except Exception:
        fail(f"the server added by PIN does not read as available: {statuses.get('seen')}\n" +
             open(os.path.join(folder, "server.log")).read()[-2000:])
    opens(running, f"Server: {PIN}")
    # The server told its own remote id, which the record keeps from then on.
    server_remote_id = open(os.path.join(folder, "server-identity", "remote-id")).read().strip()
    wait_for(lambda: [c.get("remoteId") for c in preferences(folder)["connections"] if c.get("serverPin") == PIN]
             == [server_remote_id], "the record added by PIN to keep the server's remote id")
    running.stop()

    # --- ... and after the next `make run` too ------------------------------------------------------------
    # The record added by PIN, named by now as the server calls itself; its addresses come from the
    # tracker's state of the server, read with the remote id the server gave in the last run.
    added = [c for c in preferences(folder)["connections"] if c.get("serverPin") == PIN]
    if len(added) != 1 or not added[0].get("remoteId"):
        fail(f"the record added by PIN: {added}")
    again = Run(folder)
    again.up()
    opens(again, added[0]["displayName"])
    for run in (running, again):
        if "most probably invalid" in run.console() or "Invalid remote Id" in run.console():
            fail("the tracker's state could not be read:\n" +
                 "\n".join(line for line in run.console().splitlines() if "nvalid" in line)[:3000])
    again.stop()
    print("ok")


def preferences_path(folder):
    return os.path.join(folder, "home", "Library", "Preferences", "com.orvane.vesparo-hd.plist")


def add_record(folder, record):
    """A record put first in the saved list, where the program puts a server added on the add-server
    screen (the program is not running)."""
    prefs = preferences(folder)
    prefs["connections"] = [record] + prefs.get("connections", [])
    with open(preferences_path(folder), "wb") as f:
        plistlib.dump(prefs, f)


def server_said(folder, what):
    """What this run's media server said of itself ("server id", "certificate pin")."""
    found = re.search(r"^%s: (.*)$" % re.escape(what), open(os.path.join(folder, "server.log")).read(), re.M)
    if not found:
        fail(f"the server did not say its {what}:\n" + open(os.path.join(folder, "server.log")).read())
    return found.group(1)


def port_taken(folder):
    """A listening socket on the port of the last run, so that the next run's server takes another."""
    taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # The last run's connections may linger on the port (TIME_WAIT); a listener there still keeps
    # another from binding it.
    taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    taken.bind(("127.0.0.1", int(open(os.path.join(folder, "server-port")).read())))
    taken.listen(1)
    return taken


def moved_run(folder):
    """A run whose server cannot have the last run's port: the run, up, and its port."""
    taken = port_taken(folder)
    try:
        run = Run(folder)
        run.up()
    finally:
        taken.close()
    return run, int(open(os.path.join(folder, "server-port")).read())


def ports_of(folder):
    """{connection id: port} of the saved records with a typed address."""
    return {c.get("connectionId"): c.get("customPort") for c in preferences(folder)["connections"]
            if c.get("customHost")}


def connections(scratch):
    folder = os.path.join(scratch, "demo")
    make_demo_media(build, root, os.path.join(folder, "library"), manifest=True)

    # --- a new home: the server's own id, kept from run to run ----------------------------------------
    first = Run(folder)
    first.up()
    opens(first, "Demo Server")
    server_id = server_said(folder, "server id")
    if server_id == "SRV-1":
        fail("the demo server calls itself SRV-1, as every test server did")
    demo_id = [c["connectionId"] for c in preferences(folder)["connections"] if c.get("displayName") == "Demo Server"]
    if len(demo_id) != 1:
        fail(f"the new home's saved connections: {preferences(folder)['connections']}")
    first_port = int(open(os.path.join(folder, "server-port")).read())
    first.stop()

    # --- the user adds a server at 127.0.0.1 by hand; the next run's server gets another port ----------
    own_port = 47011 if first_port != 47011 else 47012
    own = {"connectionId": "generated-id-0D6E3A52-1F0B-4C1E-9A55-7C1F2B3A4D5E", "connectionType": 1,
           "customHost": "127.0.0.1", "customPort": own_port, "displayName": f"127.0.0.1:{own_port}",
           "multiUserMode": False, "system": 0}
    add_record(folder, own)
    second, second_port = moved_run(folder)
    if second_port == first_port:
        fail("the server kept a port that was taken")
    if server_said(folder, "server id") != server_id:
        fail(f"the server's id changed between runs: {server_id} then {server_said(folder, 'server id')}")
    expected = {demo_id[0]: second_port, own["connectionId"]: own_port}
    if ports_of(folder) != expected:
        fail(f"after the server moved to {second_port}, the saved ports are {ports_of(folder)}, not {expected}")
    opens(second, "Demo Server")
    second.stop()

    # --- a home from before: no kept ids, a record by PIN of a server that called itself SRV-1 ----------
    os.remove(os.path.join(folder, "home", "Library", "Preferences", "demo-connection-id"))
    os.remove(os.path.join(folder, "server-identity", "server-id"))
    add_record(folder, {"connectionId": "SRV-1", "connectionType": 0, "serverPin": PIN,
                        "remoteId": open(os.path.join(folder, "server-identity", "remote-id")).read().strip(),
                        "certificateHash": server_said(folder, "certificate pin"), "displayName": f"Server: {PIN}",
                        "multiUserMode": False, "system": 0})
    third, third_port = moved_run(folder)
    if third_port == second_port:
        fail("the server kept a port that was taken")
    expected = {demo_id[0]: third_port, own["connectionId"]: own_port}
    if ports_of(folder) != expected:
        fail(f"in a home from before, after the server moved to {third_port}, the saved ports are "
             f"{ports_of(folder)}, not {expected}")
    if server_said(folder, "server id") != "SRV-1":
        fail(f"the server of a home whose records know it as SRV-1 calls itself {server_said(folder, 'server id')}")
    opens(third, f"Server: {PIN}")
    third.stop()

    # --- and the run after finds the demo's connection by the id kept now ------------------------------
    fourth, fourth_port = moved_run(folder)
    expected = {demo_id[0]: fourth_port, own["connectionId"]: own_port}
    if ports_of(folder) != expected:
        fail(f"the run after: the saved ports are {ports_of(folder)}, not {expected}")
    if server_said(folder, "server id") != "SRV-1":
        fail("the server's id changed again")
    opens(fourth, "Demo Server")
    fourth.stop()
    print("ok")


scratch = tempfile.mkdtemp(prefix="demo-runs-")
try:
    (connections if scenario == "connections" else main)(scratch)
finally:
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shutil.rmtree(scratch, ignore_errors=True)
