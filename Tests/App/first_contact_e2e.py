#!/usr/bin/env python3
"""First contact end to end, as a person meets the program through `make run` (scripts/run-demo):
the demo's home outlives a run (the saved pin stays), a second program on the same home is turned
away without touching it, a restarted server with a new certificate is questioned exactly once and
the answer given once over the automation channel settles it, Escape refuses it, the server picked in
the main menu shows its folders there, and a display that cannot be opened gives one line.

    first_contact_e2e.py BUILD_DIR SOURCE_DIR
"""
import os
import plistlib
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import Failure, Picture, fail, headless_env, wait_for  # noqa: E402

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
automate = os.path.join(root, "scripts", "automate")
run_demo = os.path.join(root, "scripts", "run-demo")
running = []
groups = []  # process groups of the demo runs


class Demo:
    """One `scripts/run-demo` in the demo folder `folder`."""

    def __init__(self, folder, **env):
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.sock = os.path.join(self.home, "tmp", "automation.sock")
        self.log = os.path.join(self.home, "Library", "Logs", "VesparoHD", "console.log")
        self.log_from = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        os.makedirs(folder, exist_ok=True)
        self.output = os.path.join(folder, "run-demo-%d.out" % time.time_ns())
        # Its own process group: what run-demo started (server, tracker, receiver, program) goes with it
        # when a failure cuts the run short.
        self.proc = subprocess.Popen([run_demo, build], cwd=root, stdin=subprocess.DEVNULL,
                                     stdout=open(self.output, "w"), stderr=subprocess.STDOUT,
                                     env=headless_env(VESPARO_DEMO_DIR=folder, **env), start_new_session=True)
        running.append(self.proc)
        groups.append(self.proc.pid)

    def console(self):
        """The console lines written since this run began."""
        if not os.path.exists(self.log):
            return ""
        with open(self.log, errors="replace") as f:
            f.seek(self.log_from)
            return f.read()

    def up(self):
        # A first run prepares the demo's media before the program starts: on a busy machine that takes
        # well over half a minute.
        wait_for(lambda: os.path.exists(self.sock) or self.proc.poll() is not None, "the automation channel", 180)
        if self.proc.poll() is not None:
            fail("run-demo ended early:\n" + open(self.output).read())

    def automate(self, *commands, expect_ok=True):
        r = subprocess.run([automate, "--socket", self.sock, *commands], capture_output=True, text=True, timeout=60)
        if expect_ok and r.returncode != 0:
            fail(f"{commands}: exit {r.returncode}\n{r.stdout}{r.stderr}")
        return r.stdout

    def program_pid(self):
        with open(os.path.join(self.home, "vesparo-hd.lock")) as f:
            return int(f.read().strip())

    def stop(self):
        os.kill(self.program_pid(), signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the demo did not stop")
        if code != 0:
            fail(f"run-demo ended with {code}:\n" + open(self.output).read())

    def saved_pin(self):
        path = os.path.join(self.home, "Library", "Preferences", "com.orvane.vesparo-hd.plist")
        with open(path, "rb") as f:
            records = plistlib.load(f).get("connections", [])
        return records[0].get("certificateHash") if records else None

    def server_pin(self):
        text = open(os.path.join(self.folder, "server.log")).read()
        return re.search(r"^certificate pin: ([0-9a-f]{40})$", text, re.M).group(1)


def folders_listed(demo):
    """The shared folders the main menu shows, top to bottom (None until the last one shows)."""
    out = demo.automate("dump", expect_ok=False)
    rows = re.findall(r'^ *Label \([-\d.]+ ([-\d.]+) [-\d.]+ [-\d.]+\) text="(Empty Folder|Movies|Series)"$', out, re.M)
    names = []
    for _, name in sorted(rows, key=lambda row: float(row[0])):
        if name not in names:
            names.append(name)
    return names if "Series" in names else None


def open_server(demo, name="Demo Server"):
    """Taps the server's row in the main menu once it shows."""
    wait_for(lambda: f'text="{name}"' in demo.automate("dump", expect_ok=False), f"the server {name} in the menu")
    demo.automate(f'tap "{name}"')


def png_row(path, y):
    """The RGB pixels of row y of a screenshot (in pixels), and the picture's size."""
    picture = Picture(path)
    return picture.row(y), (picture.width, picture.height)


def shot_height(path):
    return Picture(path).height


def preferences_of(home):
    return os.path.join(home, "Library", "Preferences", "com.orvane.vesparo-hd.plist")


def start_program(home, connections):
    """The program alone (no run-demo) on a new home with these saved connections, once its channel
    is up; returns the process and a handle for the channel and the console."""
    os.makedirs(os.path.dirname(preferences_of(home)))
    with open(preferences_of(home), "wb") as f:
        plistlib.dump({"connections": connections}, f)
    env = headless_env(VESPARO_HOME=home, VESPARO_BUNDLE=os.path.join(root, "Resources"))
    program = subprocess.Popen([os.path.join(build, "vesparo-hd")], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    running.append(program)
    handle = Demo.__new__(Demo)
    handle.home, handle.sock, handle.log_from = home, os.path.join(home, "tmp", "automation.sock"), 0
    handle.log = os.path.join(home, "Library", "Logs", "VesparoHD", "console.log")
    wait_for(lambda: os.path.exists(handle.sock), "the program")
    return program, handle


def question_count(demo):
    return demo.console().count('Alert "Invalid Certificate"')


def main(scratch):
    folder = os.path.join(scratch, "demo")

    # --- the first run: an empty home, trust on first use, the folders in their order ---------
    first = Demo(folder)
    first.up()
    open_server(first)
    names = wait_for(lambda: folders_listed(first), "the folders")
    if names != ["Empty Folder", "Movies", "Series"]:
        fail(f"folders listed as {names}")
    if question_count(first) != 0:
        fail("a question on first use of a typed address")
    # The README's example of the automation channel works as written.
    readme = open(os.path.join(root, "README.md")).read()
    example = re.search(r"`scripts/automate ([^`]*)`", readme)
    if not example:
        fail("the README shows no scripts/automate example")
    out = first.automate(*shlex.split(example.group(1)))
    if not out.rstrip().splitlines()[-1].startswith("ok"):
        fail("the README's example: " + out)
    pin = first.saved_pin()
    if not pin or pin != first.server_pin():
        fail(f"saved pin {pin}, server pin {first.server_pin()}")
    first.stop()

    # --- the second run keeps the home: same pin, no question ----------------------------------
    second = Demo(folder)
    second.up()
    open_server(second)
    wait_for(lambda: folders_listed(second), "the folders of the second run")
    if second.saved_pin() != pin:
        fail("the second run lost the saved pin")
    if question_count(second) != 0:
        fail("the second run asked about the certificate it had pinned")

    # A second program on the same home is turned away and touches nothing.
    sock_inode = os.stat(second.sock).st_ino
    lock_text = open(os.path.join(second.home, "vesparo-hd.lock")).read()
    other = subprocess.run([os.path.join(build, "vesparo-hd")], capture_output=True, text=True, timeout=30,
                           env=headless_env(VESPARO_HOME=second.home,
                                            VESPARO_BUNDLE=os.path.join(root, "Resources")),
                           stdin=subprocess.DEVNULL)
    expected = f"vesparo-hd: The data folder {second.home} is in use by process {second.program_pid()}\n"
    if other.returncode != 1 or other.stderr != expected:
        fail(f"the second program: exit {other.returncode}, said {other.stderr!r}")
    if os.stat(second.sock).st_ino != sock_inode or open(os.path.join(second.home, "vesparo-hd.lock")).read() != lock_text:
        fail("the second program touched the first one's socket or lock")
    if "in use by process" in second.console():
        fail("the second program wrote into the first one's log")
    second.automate("dump")  # the channel still belongs to the first

    # `make run FRESH=1` beside a running demo refuses and keeps the home.
    fresh = subprocess.run([run_demo, build], cwd=root, capture_output=True, text=True, timeout=30,
                           env=headless_env(VESPARO_DEMO_DIR=folder, FRESH="1"), stdin=subprocess.DEVNULL)
    if fresh.returncode != 1 or "is in use by process" not in fresh.stderr:
        fail(f"FRESH=1 beside a running demo: exit {fresh.returncode}: {fresh.stdout}{fresh.stderr}")
    if second.saved_pin() != pin or not os.path.exists(second.sock):
        fail("FRESH=1 beside a running demo touched its home")
    second.stop()

    # --- the server restarted on a new certificate: one question, answered once ------------------
    subprocess.run(["rm", "-rf", os.path.join(folder, "server-identity")], check=True)
    third = Demo(folder)
    third.up()
    open_server(third)
    wait_for(lambda: "Invalid Certificate" in third.automate("alert", expect_ok=False), "the question")
    out = third.automate("screenshot")
    shot = out.strip().split(" ", 1)[1]
    (top, (width, height)) = png_row(shot, 2)
    (middle, _) = png_row(shot, height // 2)
    # The panel's light face across the middle, the darkened window around it (the browse pane's
    # light grey placeholder stays well below the panel's face under the veil).
    light = sum(1 for p in middle if min(p) >= 240)
    if light < width // 10 or max(max(p) for p in top) > 200:
        fail(f"the screenshot misses the question's panel ({light} light pixels across the middle)")
    third.automate('answer "Connect Anyway"')
    names = wait_for(lambda: folders_listed(third), "the folders after the answer")
    if names != ["Empty Folder", "Movies", "Series"]:
        fail(f"folders listed as {names}")
    time.sleep(6)  # calls retried after the answer would ask again within this time
    if question_count(third) != 1:
        fail(f"the question was asked {question_count(third)} times")
    out = third.automate("alert", expect_ok=False)
    if not out.startswith("error no alert on screen"):
        fail("a question is left on screen: " + out)
    if third.saved_pin() != third.server_pin() or third.saved_pin() == pin:
        fail("the new certificate was not pinned")
    third.stop()

    # --- Escape refuses a new certificate: nothing listed, the pin stays --------------------------
    pinned = third.saved_pin()
    subprocess.run(["rm", "-rf", os.path.join(folder, "server-identity")], check=True)
    fourth = Demo(folder)
    fourth.up()
    open_server(fourth)
    wait_for(lambda: "Invalid Certificate" in fourth.automate("alert", expect_ok=False), "the question")
    fourth.automate("key escape")
    # The panel goes (its fade may take a while on a busy machine); then nothing may come of the
    # refusal for a while.
    wait_for(lambda: fourth.automate("alert", expect_ok=False).startswith("error no alert on screen"),
             "the question to go after Escape")
    time.sleep(2)
    if folders_listed(fourth) or fourth.saved_pin() != pinned:
        fail("Escape did not refuse the certificate")
    out = fourth.automate("key escape", expect_ok=False)
    if not out.startswith("error no alert on screen"):
        fail(f"key escape without a question: {out} (the question was asked {question_count(fourth)} times; "
             f"on screen now: {fourth.automate('alert', expect_ok=False).strip()})\n" + "\n".join(l for l in fourth.console().splitlines() if "Alert" in l))
    fourth.stop()

    # --- a server that wants a password: one prompt at a time, a refused password said -------------
    server_log = os.path.join(scratch, "password-server.log")
    server = subprocess.Popen([os.path.join(build, "vesparo-test-server"), "--library", os.path.join(folder, "library"),
                               "--port", "0", "--password", "secret"], stdout=open(server_log, "w"),
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    running.append(server)
    port = wait_for(lambda: re.search(r"^listening on .*:(\d+)$", open(server_log).read(), re.M), "the server").group(1)
    program, locked = start_program(os.path.join(scratch, "password-home"), [
        {"connectionId": "generated-id-PASSWORD", "connectionType": 1, "customHost": "127.0.0.1",
         "customPort": int(port), "displayName": "Locked Server", "multiUserMode": False, "system": 0}])
    open_server(locked, "Locked Server")
    wait_for(lambda: "Authentication Required" in locked.automate("alert", expect_ok=False), "the password prompt")
    locked.automate('answer "OK" "wrong"')
    wait_for(lambda: locked.console().count('Alert "Authentication Required"') == 2, "the prompt asked again")
    text = locked.console()
    said = text.find('The server "Locked Server" did not accept the password; asking again')
    if said < 0 or said > text.rfind('Alert "Authentication Required"'):
        fail("the refused password was not said before the prompt came back:\n" + text)
    locked.automate('answer "OK" "secret"')
    names = wait_for(lambda: folders_listed(locked), "the folders behind the password")
    if names != ["Empty Folder", "Movies", "Series"]:
        fail(f"folders listed as {names}")
    if locked.console().count('Alert "Authentication Required"') != 2:
        fail("the password was asked for again after it was accepted")
    if not locked.automate("alert", expect_ok=False).startswith("error no alert on screen"):
        fail("a prompt is left on screen")
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=30)
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=30)

    # --- two saved servers: Edit, move one below the other, Done; the new order is kept -------------
    program, menu = start_program(os.path.join(scratch, "two-servers"), [
        {"connectionId": "generated-id-ALPHA", "connectionType": 1, "customHost": "127.0.0.1", "customPort": 9,
         "displayName": "Alpha Server", "multiUserMode": False, "system": 1},
        {"connectionId": "generated-id-BETA", "connectionType": 1, "customHost": "127.0.0.1", "customPort": 9,
         "displayName": "Beta Server", "multiUserMode": False, "system": 3}])
    prefs = preferences_of(menu.home)

    def server_rows():
        """Each server row's name, top and reorder grip (None outside editing), top to bottom."""
        rows, current = [], None
        for line in menu.automate("dump", expect_ok=False).splitlines():
            frame = re.match(r'^( *)(\w+) \(([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)\)(?: text="(.*)")?$', line)
            if not frame:
                continue
            indent, kind = len(frame.group(1)), frame.group(2)
            x, y, w, h = (float(frame.group(i)) for i in range(3, 7))
            if kind == "OVConnectionCell":
                current = {"indent": indent, "top": y, "name": None, "grip": None}
                rows.append(current)
            elif current and indent > current["indent"]:
                if kind == "Label" and current["name"] is None:
                    current["name"] = frame.group(7)
                if kind == "TableCellReorderControl":
                    current["grip"] = (x + w / 2, y + h / 2)
            else:
                current = None
        return sorted(rows, key=lambda row: row["top"])

    def pane_probe(state):
        """The home pane shows its dark picture beside the light browse pane."""
        shot = menu.automate("screenshot").strip().split(" ", 1)[1]
        (row, (width, _)) = png_row(shot, shot_height(shot) * 2 // 3)
        left, right = row[width // 20], row[width - width // 20]
        if max(left) > 160 or min(right) < 180:
            fail(f"{state}: the pane's picture does not show ({left} left, {right} right)")

    wait_for(lambda: [r["name"] for r in server_rows()] == ["Alpha Server", "Beta Server"], "the two servers in order")
    pane_probe("the server list")
    menu.automate('tap "Edit"')
    wait_for(lambda: all(r["grip"] for r in server_rows()), "the reorder grips")
    pane_probe("editing")
    alpha, beta = server_rows()
    menu.automate(f"swipe {alpha['grip'][0]:.0f} {alpha['grip'][1]:.0f} {beta['grip'][0]:.0f} "
                  f"{beta['grip'][1] + 20:.0f} 0.6")
    wait_for(lambda: [r["name"] for r in server_rows()] == ["Beta Server", "Alpha Server"], "the moved server")
    menu.automate('tap "Done"')
    wait_for(lambda: not any(r["grip"] for r in server_rows()), "the end of editing")
    pane_probe("after the move")
    with open(prefs, "rb") as f:
        saved = [r.get("displayName") for r in plistlib.load(f).get("connections", [])]
    if saved != ["Beta Server", "Alpha Server"]:
        fail(f"the saved order is {saved}")
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=30)

    # --- a display that cannot be opened: one line of the program's own ------------------------------
    home = os.path.join(scratch, "no-display")
    env = dict(headless_env(VESPARO_HOME=home, VESPARO_BUNDLE=os.path.join(root, "Resources")), DISPLAY=":9999")
    errors = os.path.join(scratch, "no-display.err")
    proc = subprocess.Popen([os.path.join(build, "vesparo-hd")], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
    running.append(proc)
    wait_for(lambda: os.path.exists(os.path.join(home, "tmp", "automation.sock")), "the headless program")
    wait_for(lambda: "no display at :9999; running headless" in open(errors).read(), "the no-display line")
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    text = open(errors).read()
    if re.search(r"SDL|X11|Xlib|[Dd]isplay.*(failed|error)", text):
        fail("the display's failure was said in other words too:\n" + text)


try:
    with tempfile.TemporaryDirectory() as scratch:
        try:
            main(scratch)
        finally:
            # What a failure left running goes before its folder does.
            for group in groups:
                try:
                    os.killpg(group, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            for proc in running:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait(timeout=30)
except (Failure, AssertionError) as failure:
    print("FAIL:", failure)
    sys.exit(1)
print("ok")
