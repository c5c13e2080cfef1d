"""The end-to-end fixture: a library made for the test, the local media server on it, and the program
headless with a saved connection to that server (as scripts/run-demo sets them up), driven through
scripts/automate. Everything lives in one temporary folder (under $TMPDIR) that goes at the end.

    from endtoend import Session

    with Session(build, root) as s:                     # starts both, waits for the channel
        s.wait("Movies")                                # no sleeps: the channel waits for a text
        views = s.dump()                                # [View(cls, x, y, w, h, text, label, depth)]
        s.tap(s.find(views, cls="Button", label="Menu"))
        shot = s.screenshot()                           # shot.pixel(x, y) in points -> (r, g, b)
        s.stop()                                        # SIGTERM: exit 0, socket gone

A test module calls `fail(message)` (or raises AssertionError) to end with a message; the session
then kills what it started. Library files are (relative path, bytes) pairs; the default is the demo's.
"""
import fcntl
import hashlib
import json
import os
import plistlib
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

DEFAULT_LIBRARY = {
    "Movies/Clip A.mp4": b"\0" * 4096,
    "Movies/Clip B.mkv": b"\0" * 4096,
    "Movies/Nested/Deep Clip.mp4": b"\0" * 4096,
    "Series/Episode 1.mp4": b"\0" * 4096,
    "Series/Episode 2.mp4": b"\0" * 4096,
    "Empty Folder/": b"",
}


# What scripts/run-demo gives the demo beyond the fixture's defaults: its server encrypts every playback
# (as one reached from outside does), and its home has "Direct Streaming (.mp4)" enabled (as a user sets
# it in the passthrough settings), so that the demo's .mp4 clips play as mapped streams and the others as
# encrypted HLS. A session given them meets the server and the settings `make run` starts with.
DEMO_SERVER_ARGS = ("--encrypt-playbacks",)
DEMO_PREFERENCES = {"conversionRules": {"rule-mpeg4-direct": "yes"}}


def run_ahead(steps=10):
    """Puts this script, and all it starts from now on, `steps` nice steps ahead of other work where the
    system lets it. Where the kernel shares the processors between sessions first (its automatic
    groups), a raised nice alone would only put the script ahead of the rest of its own session (the
    test runner and the other tests), not of work started elsewhere: the script leaves for a session of
    its own (it is not a group leader under the test runner) and raises that session's group too."""
    try:
        os.setsid()
    except OSError:
        pass
    try:
        with open("/proc/self/autogroup", "w") as group:
            group.write(str(-steps))
    except OSError:
        pass
    try:
        os.nice(-steps)
    except OSError:
        pass


# Media for a library, made by the ffmpeg tool under $TMPDIR and read back as the fixture's files.
FFMPEG = ("ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y")


def ffmpeg(*args):
    """Runs the ffmpeg tool quietly, writing over its output; a failure ends the run."""
    subprocess.run([*FFMPEG, *args], check=True)


def display_rotation(path, ffprobe="ffprobe"):
    """The display matrix's rotation of the first video stream as ffprobe reads it (None without one)."""
    out = subprocess.run([ffprobe, "-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    streams = json.loads(out).get("streams", [])
    for side in (streams[0].get("side_data_list", []) if streams else []):
        if side.get("side_data_type") == "Display Matrix":
            return side.get("rotation")
    return None


def encode_clip(path, picture, seconds, preset="veryfast", crf="32"):
    """A clip of `seconds` at 25 frames a second of the lavfi `picture` (e.g. "testsrc2=size=640x360")
    with a 440 Hz tone: H.264 with a key frame every second and no B-frames (crf None: the encoder's
    default quality), AAC at 64 kbit/s."""
    quality = ["-crf", crf] if crf else []
    ffmpeg("-f", "lavfi", "-i", f"{picture}:rate=25:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=f=440:r=48000:d={seconds}",
           "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", preset, *quality,
           "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", "aac", "-b:a", "64k", "-shortest", path)


def cut_hls(path, hls):
    """The clip's picture and first sound copied into 2 s HLS segments in the folder `hls`, as a server
    that converts has them."""
    ffmpeg("-i", path, "-map", "0:v:0", "-map", "0:a:0", "-c", "copy", "-f", "hls", "-hls_time", "2",
           "-hls_playlist_type", "vod", "-hls_segment_filename", os.path.join(hls, "seg%03d.ts"),
           os.path.join(hls, "index.m3u8"))


def demo_media(build, root):
    """The folder of the demo videos (scripts/make-demo-media), made once for the build tree and the
    script as it stands (<build>/e2e-media/demo-<script's digest>) and shared by every test after: made
    afresh in each test, they cost most of the processor time of the end-to-end tests, all at their
    start. A test that finds another making them waits for it; the folder takes its name only once
    it is whole."""
    script = os.path.join(root, "scripts", "make-demo-media")
    with open(script, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    base = os.path.join(os.path.abspath(build), "e2e-media")
    os.makedirs(base, exist_ok=True)
    folder = os.path.join(base, "demo-" + digest)
    with open(os.path.join(base, "demo.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(folder):
            making = folder + ".making"
            shutil.rmtree(making, ignore_errors=True)
            subprocess.run([script, making], check=True)
            os.rename(making, folder)
    return folder


def make_demo_media(build, root, folder, manifest=False):
    """The demo videos (scripts/make-demo-media) copied into `folder` (their times kept); `manifest`: with
    the script's note of what it made, so that the script run on `folder` again keeps them unprobed."""
    made = demo_media(build, root)
    shutil.copytree(made, folder, dirs_exist_ok=True,
                    ignore=None if manifest else shutil.ignore_patterns(".demo-media"))


def read_files(folder, files, keep=lambda relative: True):
    """Adds every file below `folder` that `keep` takes (by its relative path) to `files` as the
    fixture's {relative path: bytes}, and gives `files`."""
    for base, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(base, name)
            relative = os.path.relpath(full, folder)
            if keep(relative):
                with open(full, "rb") as f:
                    files[relative] = f.read()
    return files


# The rows of a phone's item menu, under the file name.
ITEM_MENU_ROWS = ("Audio", "Subtitles", "Video", "Download")


def front_label(views, text):
    """The label showing the text (the front-most), or None."""
    hits = Session.find(views, cls="Label", text=text, all=True)
    return hits[-1] if hits else None


def front_label_starting(views, prefix):
    """The label whose text starts with `prefix` (a file's row in a folder, its name in the item menu)
    (the front-most), or None."""
    hits = [v for v in views if v.cls == "Label" and v.text and v.text.startswith(prefix)]
    return hits[-1] if hits else None


def at_rest(find):
    """A condition for `Session.until`: the dump, once the view `find(views)` gives (None while it is not
    there) stands where it stood in the dump before."""
    last = {}

    def condition(views):
        found = find(views)
        if not found:
            return None
        where = (round(found.x), round(found.y))
        same = last.get("at") == where
        last["at"] = where
        return views if same else None
    return condition


# A program built with a sanitizer runs several times slower: a run of such a build sets
# VESPARO_E2E_TIME_SCALE (e.g. 4) and every wait of the fixture, and its pause before a tap is made
# again, grows by that factor. The ordinary run leaves it unset (1).
TIME_SCALE = max(1.0, float(os.environ.get("VESPARO_E2E_TIME_SCALE") or 1))


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def headless_env(**extra):
    """The environment for a program started without a display (and without `make run`'s FRESH)."""
    # No landing page from outside this machine: none, unless the caller names a local one.
    env = dict(os.environ, **dict({"VESPARO_LANDING_PAGE_SERVER": ""}, **extra))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "FRESH"):
        env.pop(name, None)
    return env


def wait_for(condition, what, seconds=30):
    """Polls a condition of the world outside the program (a file, a server's output)."""
    deadline = time.monotonic() + seconds * TIME_SCALE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def start_xvfb(size="1024x768x24"):
    """A virtual X display on a number it picks itself: (its process, ":N"); (None, None) when Xvfb is
    not installed."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
                              pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        server.kill()
        server.wait()
        fail("Xvfb did not start")
    return server, ":" + number.decode().strip()


# --- scripts that start the media server alone, or show the program on a virtual X display ----------
def launch_media_server(build, library, identity, log, args=()):
    """The local media server (`vesparo-test-server`) started on `library` on a port the kernel picks, its
    identity (and the state it keeps) in the folder `identity`, its output in the file `log`. Its process,
    at once: whoever must end it when the run fails holds it before `listening_port` waits."""
    return subprocess.Popen([os.path.join(build, "vesparo-test-server"), "--library", library, "--port", "0",
                             "--identity", identity, *args],
                            stdout=open(log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def listening_port(server, log):
    """The port the media server `server` (its output in the file `log`) says it listens on, once it says
    so; a server that ends first ends the run with its output."""
    found = wait_for(lambda: re.search(r"^listening on .*:(\d+)$", open(log).read(), re.M) or server.poll() is not None,
                     "the media server")
    if server.poll() is not None:
        fail("the media server ended:\n" + open(log).read())
    return int(found.group(1))


def run_in_scratch(main, prefix, started):
    """`main(folder)` in a temporary folder of its own (under $TMPDIR, its name starting with `prefix`);
    whatever happens, each process of the list `started` that still runs is killed at the end, and the
    folder goes."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        main(folder)
    finally:
        for proc in started:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


def on_virtual_display(test, size):
    """`test(display)` with a virtual X display of `size` ("1024x768x24") started for it (Xvfb), which goes
    at the end; then "ok". Ends the script with 77 (skipped) when Xvfb is not installed, with 1 when the
    test fails (`fail`; a session has said what failed already)."""
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        sys.exit(77)
    xvfb = None
    try:
        xvfb, display = start_xvfb(size)
        test(display)
    except Failure as failure:
        print("FAIL:", failure)
        sys.exit(1)
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
    print("ok")


def display_session(build, root, library, display, profile=None):
    """A Session with its desktop window on the X display `display`, its server and settings the demo's
    (DEMO_SERVER_ARGS, DEMO_PREFERENCES), serving `library`; `profile` as a Session's."""
    return Session(build, root, library=library, profile=profile, server_args=DEMO_SERVER_ARGS,
                   preferences=DEMO_PREFERENCES, display=display)


def play_movie(s, name):
    """Opens the session's "Test Server" and plays the file of its Movies folder whose name starts with
    `name` (Session.play_from_movies)."""
    s.open_server("Test Server", "Movies")
    s.play_from_movies(lambda views: ([v for v in views if v.text and v.text.startswith(name)] or [None])[-1])


def item_statistics(s):
    """The playing item's name and the numbers of its statistics ({"pictures-shown": n, ...}) as the
    channel's `statistics` gives them; (None, {}) while none plays."""
    out = s.automate("statistics", expect_ok=False).strip().splitlines()
    line = out[0] if out else ""
    if not line.startswith('"'):
        return None, {}
    name, _, rest = line[1:].partition('" ')
    fields = {}
    for part in rest.split():
        key, _, value = part.partition("=")
        try:
            fields[key] = float(value)
        except ValueError:
            pass
    return name, fields


class View:
    """One line of `dump`: class, frame in the window, shown text and accessibility label, depth."""

    LINE = re.compile(r'^( *)(\S+) \((-?[\d.e+-]+) (-?[\d.e+-]+) (-?[\d.e+-]+) (-?[\d.e+-]+)\)'
                      r'(?: text="((?:[^"\\]|\\.)*)")?(?: label="((?:[^"\\]|\\.)*)")?$')

    def __init__(self, line):
        m = View.LINE.match(line)
        if not m:
            raise ValueError("not a dump line: " + line)
        self.depth = len(m.group(1)) // 2
        self.cls = m.group(2)
        self.x, self.y, self.w, self.h = (float(m.group(i)) for i in range(3, 7))
        unquote = lambda t: None if t is None else re.sub(r"\\(.)", lambda g: "\n" if g.group(1) == "n" else g.group(1), t)
        self.text, self.label = unquote(m.group(7)), unquote(m.group(8))

    @property
    def center(self):
        return (self.x + self.w / 2, self.y + self.h / 2)

    def __repr__(self):
        return f"{self.cls}({self.x:g} {self.y:g} {self.w:g} {self.h:g} text={self.text!r} label={self.label!r})"


class Picture:
    """A PNG as cairo writes it (8-bit RGB or RGBA), read without outside modules."""

    def __init__(self, path, scale=1):
        data = open(path, "rb").read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            fail(f"{path} is not a PNG")
        self.width, self.height, depth, color = struct.unpack(">IIBB", data[16:26])
        if depth != 8 or color not in (2, 6):
            fail(f"unexpected PNG format {depth}/{color}")
        self.scale = scale
        self.channels = 3 if color == 2 else 4
        at, chunks = 8, b""
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            if kind == b"IDAT":
                chunks += data[at + 8:at + 8 + length]
            at += 12 + length
        self.rows = self._unfilter(zlib.decompress(chunks))

    def _unfilter(self, raw):
        c, stride = self.channels, self.width * self.channels
        rows, previous = [], bytearray(stride)
        for row in range(self.height):
            start = row * (stride + 1)
            kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
            for i in range(stride):
                left = line[i - c] if i >= c else 0
                up = previous[i]
                corner = previous[i - c] if i >= c else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + up) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    line[i] = (line[i] + (left if pa <= pb and pa <= pc else (up if pb <= pc else corner))) & 0xFF
            rows.append(bytes(line))
            previous = line
        return rows

    def row(self, y):
        """The (r, g, b) pixels of row y, in pixels."""
        c = self.channels
        line = self.rows[y]
        return [tuple(line[x * c:x * c + 3]) for x in range(self.width)]

    def pixel(self, x, y):
        """(r, g, b) at the point (x, y), in points."""
        px, py = int(x * self.scale), int(y * self.scale)
        if not (0 <= px < self.width and 0 <= py < self.height):
            fail(f"({x}, {y}) is outside the {self.width}x{self.height} picture")
        at = px * self.channels
        return tuple(self.rows[py][at:at + 3])


def near(actual, expected, tolerance=3):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


class Session:
    def __init__(self, build, root, library=None, profile=None, server_args=(), env=None, tracker_pin=None,
                 saved_connection=True, preferences=None, preferences_file=None, args=(), stdin=None,
                 display=None, tracker_remote_id=None):
        """`profile`: keys of the home's device-profile.plist ({"idiom": "phone"}); `server_args`: more
        arguments for the media server (a password, a name); `env`: more environment for the program;
        `tracker_pin`: a local tracker (as scripts/run-demo starts it) that names the server by this PIN,
        the program pointed at it; `saved_connection`: False starts with no saved server; `preferences`:
        more of the program's saved settings (DEMO_PREFERENCES); `preferences_file`: the settings file's
        bytes as they are (a damaged one), instead of those; `args`: the program's arguments; `stdin`: the
        program's standard input (a terminal's descriptor), else none; `display`: the X display its desktop
        window opens on (None: headless); `tracker_remote_id`: the remote id the tracker encrypts the server's
        state with (None: the server's own, as run-demo gives it)."""
        self.build, self.root = os.path.abspath(build), os.path.abspath(root)
        self.automate_path = os.path.join(self.root, "scripts", "automate")
        self.library_files = DEFAULT_LIBRARY if library is None else library
        self.profile, self.server_args, self.extra_env = profile, list(server_args), env or {}
        self.folder = tempfile.mkdtemp(prefix="endtoend-")
        self.home = os.path.join(self.folder, "home")
        self.library = os.path.join(self.folder, "library")
        self.sock = os.path.join(self.home, "tmp", "automation.sock")
        self.log = os.path.join(self.home, "Library", "Logs", "VesparoHD", "console.log")
        self.server = self.program = self.tracker = None
        self.port = self.server_log_path = None
        self.tracker_pin, self.saved_connection = tracker_pin, saved_connection
        self.tracker_remote_id = tracker_remote_id
        self.preferences = dict(preferences or {})
        self.preferences_file, self.args = preferences_file, list(args)
        self.stdin = stdin
        self.display = display
        self.failure_logs = []  # more files whose last lines a failure shows

    # --- life cycle ---------------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, trace):
        # The logs of the folder are read before it goes.
        self.failure_tails = [(os.path.basename(path), open(path, errors="replace").readlines()[-30:])
                              for path in self.failure_logs if os.path.exists(path)]
        console = open(self.log, errors="replace").readlines()[-40:] if os.path.exists(self.log) else None
        self.close()
        if isinstance(value, (Failure, AssertionError)):
            print("FAIL:", value)
            # The step of the test that failed: its line in the test's own script.
            steps = [f for f in traceback.extract_tb(trace) if f.filename != __file__]
            for step in steps:
                print(f"--- at {os.path.basename(step.filename)}:{step.lineno}: {step.line}")
            if console is not None:
                print("--- the program's console, last lines ---")
                print("".join(console))
            for title, lines in self.failure_tails:
                print(f"--- {title}, last lines ---")
                print("".join(lines))
            sys.exit(1)
        return False

    def start(self):
        for path, data in self.library_files.items():
            full = os.path.join(self.library, path)
            if path.endswith("/"):
                os.makedirs(full, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        server_log = self.server_log_path = os.path.join(self.folder, "server.log")
        self.server = launch_media_server(self.build, self.library, os.path.join(self.folder, "server-identity"),
                                          server_log, self.server_args)
        self.port = listening_port(self.server, server_log)
        tracker_env = self._start_tracker(server_log) if self.tracker_pin else {}
        prefs = os.path.join(self.home, "Library", "Preferences")
        os.makedirs(prefs)
        # The saved connection, as the add-server screen makes it for a typed address.
        settings = dict(self.preferences)
        if self.saved_connection:
            settings["connections"] = [{"connectionId": "generated-id-ENDTOEND", "connectionType": 1,
                                        "customHost": "127.0.0.1", "customPort": self.port,
                                        "displayName": "Test Server", "multiUserMode": False, "system": 0}]
        if self.preferences_file is not None:
            with open(os.path.join(prefs, "com.orvane.vesparo-hd.plist"), "wb") as f:
                f.write(self.preferences_file)
        elif settings:
            with open(os.path.join(prefs, "com.orvane.vesparo-hd.plist"), "wb") as f:
                plistlib.dump(settings, f)
        if self.profile:
            with open(os.path.join(prefs, "device-profile.plist"), "wb") as f:
                plistlib.dump(self.profile, f)
        # The landing page comes from the session's own media server, as in the demo: nothing outside.
        env = headless_env(VESPARO_HOME=self.home, VESPARO_BUNDLE=os.path.join(self.root, "Resources"),
                           VESPARO_LANDING_PAGE_SERVER=f"http://127.0.0.1:{self.port}", **tracker_env)
        env.update(self.extra_env)  # a display given here is kept
        if self.display:
            env["DISPLAY"] = self.display
        self.program_env = env
        self._launch()

    def relaunch(self):
        """Starts the program again on the same home and server, once the last run has ended (its
        standard error goes on after the last run's)."""
        if self.program and self.program.poll() is None:
            fail("relaunch while the program still runs")
        self._launch(append=True)

    def _launch(self, append=False):
        env = self.program_env
        self.program = subprocess.Popen([os.path.join(self.build, "vesparo-hd"), *self.args], env=env,
                                        stdin=subprocess.DEVNULL if self.stdin is None else self.stdin,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.folder, "stderr.txt"), "a" if append else "w"))
        wait_for(lambda: os.path.exists(self.sock) or self.program.poll() is not None, "the automation channel")
        if self.program.poll() is not None:
            fail("the program ended at start:\n" + open(os.path.join(self.folder, "stderr.txt")).read())

    def _start_tracker(self, server_log):
        """The tracker program knowing the server by the PIN; the program's environment pointing at it."""
        text = open(server_log).read()
        server_id = re.search(r"^server id: (.*)$", text, re.M)
        pin = re.search(r"^certificate pin: (.*)$", text, re.M)
        if not server_id or not pin:
            fail("the media server did not name its id and certificate pin:\n" + text)
        tracker_tmp = os.path.join(self.folder, "tracker-tmp")
        os.makedirs(tracker_tmp)
        tracker_log = os.path.join(self.folder, "tracker.log")
        self.tracker = subprocess.Popen(
            [os.path.join(self.build, "vesparo-test-tracker"), "--server-pin", self.tracker_pin,
             "--server-id", server_id.group(1), "--certificate-hash", pin.group(1), "--port", str(self.port),
             *(["--remote-id", self.tracker_remote_id] if self.tracker_remote_id else
               ["--remote-id-file", os.path.join(self.folder, "server-identity", "remote-id")])],
            stdout=open(tracker_log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=dict(os.environ, TMPDIR=tracker_tmp))
        wait_for(lambda: re.search(r"^authority: ", open(tracker_log).read(), re.M) or self.tracker.poll() is not None,
                 "the tracker")
        if self.tracker.poll() is not None:
            fail("the tracker ended:\n" + open(tracker_log).read())
        values = dict(re.findall(r"^([a-z ]+): (.*)$", open(tracker_log).read(), re.M))
        return {"VESPARO_TRACKER_CONFIGURATION_URL": values["configuration url"],
                "VESPARO_TRACKER_HTTP_PORT": values["http port"],
                "VESPARO_TRACKER_HTTPS_PORT": values["https port"],
                "VESPARO_TRACKER_CA_FILE": values["authority"]}

    def stop(self):
        """Ends the program as the system would (SIGTERM): it must leave with 0 and take its socket away."""
        self.program.send_signal(signal.SIGTERM)
        self._ended_cleanly(30, "the program")

    def _ended_cleanly(self, seconds, who):
        """Waits for the started process to leave after a SIGTERM: with 0, its socket gone."""
        try:
            code = self.program.wait(timeout=seconds * TIME_SCALE)
        except subprocess.TimeoutExpired:
            fail(f"{who} did not stop")
        if code != 0:
            fail(f"{who} ended with {code}")
        if os.path.exists(self.sock):
            fail("the program left its socket behind")

    def close(self):
        for proc in (self.program, self.server, self.tracker):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- the channel -------------------------------------------------------------------------------
    def automate(self, *commands, expect_ok=True):
        r = subprocess.run([self.automate_path, "--socket", self.sock, *commands], capture_output=True, text=True,
                           timeout=90 * TIME_SCALE)
        if expect_ok and r.returncode != 0:
            fail(f"{commands}: exit {r.returncode}\n{r.stdout}{r.stderr}")
        return r.stdout

    def wait(self, text, seconds=10):
        # The channel waits at most a minute a command: a longer (scaled) wait is asked for again.
        deadline = time.monotonic() + seconds * TIME_SCALE
        while True:
            left = max(0.0, min(60.0, deadline - time.monotonic()))
            out = self.automate(f'wait "{quote(text)}" {left:g}', expect_ok=False)
            if out.startswith("ok") or left < 60 or time.monotonic() >= deadline:
                break
        if not out.startswith("ok"):
            fail(f"{text!r} did not show within {seconds:g} s: {out.strip()}")

    def dump(self):
        out = self.automate("dump")
        return [View(line) for line in out.splitlines() if line and not line.startswith("ok")]

    @staticmethod
    def find(views, cls=None, text=None, label=None, all=False):
        """The views of the dump with the class, text and label given; the last one (the front-most)
        unless `all`."""
        hits = [v for v in views if (cls is None or v.cls == cls) and (text is None or v.text == text)
                and (label is None or v.label == label)]
        if all:
            return hits
        if not hits:
            fail(f"no view of class {cls} text {text!r} label {label!r} in the dump")
        return hits[-1]

    def tap(self, view_or_point):
        x, y = view_or_point.center if isinstance(view_or_point, View) else view_or_point
        self.automate(f"tap {x:g} {y:g}")

    def open_server(self, name="Test Server", shows="Series"):
        """Picks the saved server in the home pane's main menu and waits for its folders there."""
        self.wait(name, 30)
        self.tap(Session.find(self.dump(), cls="Label", text=name))
        self.wait(shows, 30)

    def add_by_pin(self, pin):
        """Adds the server by its PIN on the add-server screen, from the main menu (the session's tracker
        names the server by that PIN), and waits for its row in the menu."""
        def add_button(views):
            bar = [v for v in views if v.cls in ("OVBarButton", "Button", "OVButton") and v.y < 64 and v.x < 80 and v.w < 80]
            return bar[0] if bar else None
        self.wait("Settings", 30)
        self.tap_until(add_button, lambda views: Session.find(views, text="Specify Manually", all=True),
                       "the add-server screen", 30)
        wait_for(lambda: self.automate(f'type "{pin}"', expect_ok=False).startswith("ok"), "the PIN field to edit", 10)
        # "Add" once it has come to rest above the keyboard: a tap where it is not yet is lost.
        seen = {"frame": None, "since": 0.0}

        def settled():
            views = Session.find(self.dump(), text="Add", all=True)
            frame = (views[-1].x, views[-1].y, views[-1].w, views[-1].h) if views else None
            if frame != seen["frame"]:
                seen["frame"], seen["since"] = frame, time.monotonic()
                return None
            return views[-1] if frame and time.monotonic() - seen["since"] >= 0.3 else None
        self.tap(wait_for(settled, "'Add' to come to rest", 10))
        wait_for(lambda: not Session.find(self.dump(), text="Specify Manually", all=True), "the add-server screen to go", 30)
        self.wait(f"Server: {pin}", 30)

    def play_from_movies(self, row, menu_rows=()):
        """In the open server, opens Movies, taps the row `row(views)` names until its player screen shows
        its play button (a row still sliding in takes no touch), waits for the item menu's `menu_rows` (a
        phone's), then taps Play until the initial play screen has gone (it takes touches once the player
        is at rest)."""
        def movies(views):
            hits = Session.find(views, cls="Label", text="Movies", all=True)
            return hits[-1] if hits else None
        self.tap_until(movies, row, "the folder Movies")
        self.tap_until(lambda v: row(v) if not Session.find(v, label="Play", all=True) else None,
                       lambda v: Session.find(v, label="Play", all=True), "the player with its play button", 30)
        if menu_rows:
            self.until(lambda v: all(Session.find(v, cls="Label", text=t, all=True) for t in menu_rows) and v,
                       "the item menu", 30)
        self.tap_until(lambda v: Session.find(v, label="Play"), lambda v: not Session.find(v, label="Play", all=True),
                       "the initial play screen to go", 15)

    def play_clip(self, name, server="Test Server"):
        """From the main menu on a tablet: opens the server's Movies folder, taps the row of the clip whose
        name starts with `name` (again when the first tap came while the folder slid in) until the player shows
        its play button, waits until that button has grown to its place (centred, 470 points wide: it takes
        touches then) and taps it until the initial play screen has gone."""
        self.wait(server, 30)
        self.tap(Session.find(self.dump(), cls="Label", text=server))
        self.wait("Movies", 30)
        self.tap(Session.find(self.dump(), cls="Label", text="Movies"))
        self.wait(name, 30)
        row = [v for v in self.dump() if v.text and v.text.startswith(name)][-1]
        self.tap_until(lambda views: row, lambda views: Session.find(views, label="Play", all=True),
                       "the player with its play button", 30)
        self.until(lambda views: [v for v in Session.find(views, label="Play", all=True)
                                  if abs(v.w - 470) < 1 and abs(v.center[0] - 512) < 1], "the play button at rest", 15)
        self.tap_until(lambda views: Session.find(views, label="Play"),
                       lambda views: not Session.find(views, label="Play", all=True), "the initial play screen to go", 15)

    def download_from_list(self, starts_with):
        """In the open folder (a grid at first), switches to the list, swipes the row whose name starts with
        `starts_with` open and taps its Download button; returns once the flash says the file was queued."""
        self.tap(Session.find(self.dump(), cls="Button", label="List"))
        wait_for(lambda: any(v.cls == "OVVideoItemTableViewCell" for v in self.dump()), "the folder's list")
        row = wait_for(lambda: [v for v in self.dump() if v.cls == "Label" and v.text and v.text.startswith(starts_with)],
                       "the row of " + starts_with)[-1]
        y = row.y + row.h / 2
        self.automate(f"swipe {row.x + row.w + 150:.0f} {y:.0f} {row.x:.0f} {y:.0f} 0.4")
        button = wait_for(lambda: [v for v in self.dump() if v.cls == "OVSwipeableTableViewCellButton" and
                                   v.text == "Download"], "the row's Download button")
        self.tap(button[-1])
        self.wait("File was added to download queue.", 20)

    def open_download_queue(self):
        """Opens the download queue from the main menu's download row (its title follows the transfers) and
        waits until its push has ended (the menu's rows have left the window: taps reach the screen then)."""
        def menu_row():
            hits = [v for v in self.dump() if v.cls == "Label" and v.text and
                    (v.text == "Download Queue" or v.text.startswith("Downloading "))]
            return hits[-1] if hits else None
        self.tap(wait_for(menu_row, "the main menu's download row"))
        wait_for(lambda: not any(v.text == "History" for v in self.dump()), "the end of the push")

    def until(self, condition, what, seconds=20):
        """Dumps until `condition(views)` holds (animations settle, a list re-sorts) and returns its
        value; fails with the last dump when it never does."""
        last = []

        def look():
            last[:] = self.dump()
            return condition(last)
        try:
            return wait_for(look, what, seconds)
        except Failure:
            fail(f"timed out waiting for {what}; the last dump:\n" + "\n".join(map(repr, last)))

    def tap_until(self, find, condition, what, seconds=20, again_after=1.0):
        """Taps the view `find(views)` names (None: nothing to tap now) until `condition(views)`
        holds, and returns its value. A view that is still sliding or fading in takes no touches,
        so a tap right after it showed may be lost: when nothing came of a tap within `again_after`
        seconds it is made again. Only for taps that do no harm made twice (never a toggle), with a
        condition that shows as soon as the tap took."""
        deadline = time.monotonic() + seconds * TIME_SCALE
        again_after *= TIME_SCALE
        views = []
        while time.monotonic() < deadline:
            views = self.dump()
            value = condition(views)
            if value:
                return value
            target = find(views)
            if target is not None:
                self.tap(target)
                tapped = time.monotonic()
                while time.monotonic() < min(tapped + again_after, deadline):
                    views = self.dump()
                    value = condition(views)
                    if value:
                        return value
                    time.sleep(0.05)
            else:
                time.sleep(0.05)
        fail(f"timed out waiting for {what}; the last dump:\n" + "\n".join(map(repr, views)))

    def screenshot(self):
        """The window as it shows now; pixels are read in points (the screen's scale found from the
        window's width)."""
        window = self.dump()[0]
        out = self.automate("screenshot")
        picture = Picture(out.strip().split(" ", 1)[1])
        picture.scale = picture.width / window.w
        return picture

    def keep(self, name):
        """Takes a picture of the window as it shows now and keeps it as `name` in $VESPARO_E2E_PICTURES (when
        that is set), for a person to look at; gives the picture's path."""
        shot = self.automate("screenshot").strip().split(" ", 1)[1]
        folder = os.environ.get("VESPARO_E2E_PICTURES")
        if folder:
            os.makedirs(folder, exist_ok=True)
            shutil.copy(shot, os.path.join(folder, name))
        return shot

    def console(self):
        return open(self.log, errors="replace").read() if os.path.exists(self.log) else ""

    def server_output(self):
        """What the media server printed so far: its "call: <method>" line for each JSON call it answered
        and its "fetch: <method> <path> ..." line for each stream request, in order."""
        path = self.server_log_path
        return open(path, errors="replace").read() if path and os.path.exists(path) else ""

    def server_lines(self, prefix):
        """The media server's output lines that start with `prefix` ("call: ", "fetch: "), without it."""
        return [line[len(prefix):] for line in self.server_output().splitlines() if line.startswith(prefix)]


class DemoSession(Session):
    """`scripts/run-demo` as `make run` starts it, headless (or with its desktop window on the X display
    `display`), with its demo folder under $TMPDIR (gone at the end): the demo's videos
    (scripts/make-demo-media), its media server, tracker and cast receiver, and the program on the demo's
    home with its saved "Demo Server"; driven through the channel as a Session is.

        with DemoSession(build, root) as d:
            d.open_server("Demo Server", "Movies")
            d.server_lines("call: ")                     # as a Session's
            d.receiver_lines("fetch ")                   # what the cast receiver did
            d.stop()
    """

    def __init__(self, build, root, env=None, display=None, library=None):
        Session.__init__(self, build, root, env=env)
        self.display = display
        # Files of the demo's library made by the test itself ({relative path: bytes}); the demo keeps
        # them and makes the rest.
        self.demo_files = dict(library or {})
        self.server_log_path = os.path.join(self.folder, "server.log")
        self.receiver_log_path = os.path.join(self.folder, "receiver.log")
        self.output_path = os.path.join(self.folder, "run-demo.out")  # the program's console is in it too
        self.failure_logs = [self.server_log_path, self.receiver_log_path]

    def start(self):
        # The demo's videos as run-demo makes them, made once for all tests; run-demo keeps them.
        make_demo_media(self.build, self.root, os.path.join(self.folder, "library"), manifest=True)
        for path, data in self.demo_files.items():
            full = os.path.join(self.folder, "library", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        env = headless_env(VESPARO_DEMO_DIR=self.folder, **self.extra_env)
        if self.display:
            env["DISPLAY"] = self.display
        # Its own process group: what run-demo started goes with it when a failure cuts the run short.
        self.program = subprocess.Popen([os.path.join(self.root, "scripts", "run-demo"), self.build], cwd=self.root,
                                        env=env,
                                        stdin=subprocess.DEVNULL, stdout=open(self.output_path, "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)
        # The demo's videos are made first (the ffmpeg tool): that takes a while on a loaded machine.
        wait_for(lambda: os.path.exists(self.sock) or self.program.poll() is not None, "the demo's program", 180)
        if self.program.poll() is not None:
            fail("run-demo ended at start:\n" + open(self.output_path).read())
        self.port = int(open(os.path.join(self.folder, "server-port")).read())

    def program_pid(self):
        with open(os.path.join(self.home, "vesparo-hd.lock")) as f:
            return int(f.read().strip())

    def stop(self):
        """Ends the program as the system would (SIGTERM): run-demo stops its servers and leaves with the
        program's 0; the socket is gone."""
        os.kill(self.program_pid(), signal.SIGTERM)
        self._ended_cleanly(60, "run-demo")

    def close(self):
        if self.program:
            try:
                os.killpg(self.program.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.program.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)

    def receiver_output(self):
        """What the cast receiver printed so far: "received LOAD on <namespace>", "sent MEDIA_STATUS on ...",
        "fetch HEAD <url> 200", "fetch GET <url> 206 <bytes>" ..."""
        path = self.receiver_log_path
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def receiver_lines(self, prefix):
        """The receiver's output lines that start with `prefix` ("received ", "fetch "), without it."""
        return [line[len(prefix):] for line in self.receiver_output().splitlines() if line.startswith(prefix)]


def quote(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


class DisplayGrab:
    """The X display's screen as the ffmpeg tool reads it from the X server (not the program's own picture of
    its window), kept as the PNG `path`; pixels are (r, g, b) by whole screen pixel."""

    def __init__(self, display, path, width=1024, height=768):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.path, self.width = path, width
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", f"{width}x{height}", "-i", display, "-frames:v", "1", path],
                       check=True, timeout=60)
        self.rgb = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-"], check=True, capture_output=True, timeout=60).stdout

    def pixel(self, x, y):
        at = (int(y) * self.width + int(x)) * 3
        return tuple(self.rgb[at:at + 3])

    def pixels(self, x, y, w, h, step=4):
        """The pixels of the rectangle, every `step`-th one across and down."""
        return [self.pixel(px, py) for py in range(int(y), int(y + h), step) for px in range(int(x), int(x + w), step)]


def colourful(pixels, spread=80):
    """How many of the pixels are strongly coloured (a test pattern's bars), not black, grey or white."""
    return sum(1 for r, g, b in pixels if max(r, g, b) - min(r, g, b) > spread)


# The video outputs a desktop-window test runs through: the tablet's own GL output, and the layer output of an
# "x86_64" device (keys added to the device profile).
VIDEO_OUTPUTS = (("gl", {}), ("layer", {"machineModel": "x86_64"}))


def each_video_output(run, profile):
    """Runs `run(output, profile)` once per video output, with `profile` plus the output's keys, each whatever
    the one before gave (a session that failed has said so and cleaned up); fails naming the outputs that
    failed."""
    failed = []
    for output, keys in VIDEO_OUTPUTS:
        try:
            run(output, dict(profile, **keys))
        except SystemExit as end:
            if end.code:
                failed.append(output)
    if failed:
        fail("the " + " and ".join(failed) + " output failed (above)")


def on_each_video_output(size, run, profile):
    """Runs `run(display, output, profile)` once per video output on one virtual X display of `size`
    ("1024x768x24"), each in a session of its own and whatever the one before gave, with `profile` plus the
    output's keys; ends as `on_virtual_display` does."""
    on_virtual_display(lambda display: each_video_output(lambda output, keys: run(display, output, keys), profile),
                       size)
