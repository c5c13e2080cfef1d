#!/usr/bin/env python3
"""The local media server tells the truth about a library the ffmpeg tool makes here: what "loadItems"
answers is what ffprobe reports (durations, sizes, streams, languages, picture sizes after the display
matrix), a file no library can read is listed with its error, subtitle files beside a video join its
streams. "initPlayback" converts a Matroska file on demand with the second sound track chosen: the
segments carry that track (the ffmpeg tool decodes them and hears its tone), a far segment restarts the
conversion there, and "closePlayback" leaves no converter running. Then the program itself: the file's
two sound tracks and its two subtitle languages reach the Audio and Subtitles panes, and once the program
is killed in the middle of a conversion, the conversion stops.

    media_truth_e2e.py BUILD_DIR SOURCE_DIR
"""
import json
import math
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import FFMPEG, ITEM_MENU_ROWS, Session, fail, ffmpeg, read_files, wait_for  # noqa: E402

build, root = sys.argv[1], sys.argv[2]
TONES = {"eng": 440, "ger": 660}


def library():
    """The files, made by the ffmpeg tool, read back as the fixture's (path, bytes)."""
    files = {"Empty Folder/": b""}
    with tempfile.TemporaryDirectory(prefix="media-truth-") as folder:
        movies = os.path.join(folder, "Movies")
        os.makedirs(movies)
        srt = os.path.join(folder, "ger.srt")
        with open(srt, "w") as f:
            f.write("1\n00:00:01,000 --> 00:00:20,000\nGuten Tag\n\n")
        # Two minutes (longer than the conversion runs ahead of what is fetched): two sound tracks (English 440 Hz stereo, German 660 Hz mono), German subtitles inside.
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=120",
               "-f", "lavfi", "-i", "sine=f=440:r=48000:d=120", "-f", "lavfi", "-i", "sine=f=660:r=44100:d=120",
               "-i", srt, "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset", "veryfast",
               "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-ac:a:0", "2", "-c:s", "srt",
               "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger", "-metadata:s:s:0", "language=ger",
               "-metadata:s:a:1", "title=Deutsch", "-disposition:a:0", "default", "-disposition:a:1", "0",
               os.path.join(movies, "Two Tracks.mkv"))
        with open(os.path.join(movies, "Two Tracks.fr.srt"), "w") as f:
            f.write("1\n00:00:01,000 --> 00:00:20,000\nBonjour\n\n")
        # A phone's clip: 320x180 stored, turned a quarter by its display matrix.
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=3", "-c:v", "libx264", "-preset",
               "veryfast", "-pix_fmt", "yuv420p", "-metadata:s:v:0", "rotate=90", os.path.join(movies, "Turned.mp4"))
        # Wide pixels, 5.1 sound as AC-3.
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4", "-f", "lavfi", "-i",
               "anullsrc=channel_layout=5.1:sample_rate=48000", "-t", "4", "-map", "0", "-map", "1", "-vf",
               "scale=720:576,setsar=16/15", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
               "-c:a", "ac3", os.path.join(movies, "Wide.mkv"))
        with open(os.path.join(movies, "Broken.mp4"), "wb") as f:
            f.write(bytes((i * 131 + 7) % 256 for i in range(4096)))
        # Only what lies in folders: the subtitles made for muxing stay out.
        return read_files(folder, files, keep=lambda relative: os.path.dirname(relative) != "")


def call(port, method, params):
    body = json.dumps({"method": method, "params": params,
                       "clientInfo": {"version": 2.5, "clientId": "media-truth", "deviceName": "test",
                                      "userName": None, "password": None, "verification": None}}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/json-1.0", data=body,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=120) as answer:
        return json.loads(answer.read())


def result(port, method, params):
    answer = call(port, method, params)
    if answer.get("errorCode"):
        fail(f"{method}: error {answer.get('errorCode')} {answer.get('errorMessage')}")
    return answer["result"]


def fetch(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=120) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def fraction(text):
    num, den = (int(x) for x in text.split(":" if ":" in text else "/"))
    return (1, 1) if num == 0 or den == 0 else (num, den)


def tone(path_or_bytes):
    """The frequency of the first sound stream, from its zero crossings (mono 48 kHz samples)."""
    if isinstance(path_or_bytes, bytes):
        raw = subprocess.run([*FFMPEG, "-f", "mpegts", "-i", "-", "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le",
                              "-"], input=path_or_bytes, check=True, capture_output=True).stdout
    else:
        raw = subprocess.run([*FFMPEG, "-i", path_or_bytes, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"],
                             check=True, capture_output=True).stdout
    samples = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return crossings / (len(samples) / 48000)


def label(views, text):
    """The front-most label showing the text, or None."""
    hits = Session.find(views, cls="Label", text=text, all=True)
    return hits[-1] if hits else None


def server_pids(s, kind):
    """Process ids the server named in lines "conversion started <pid> ..."."""
    return [int(p) for p in re.findall(r"^conversion started (\d+) ", s.server_output(), re.M)] if kind else []


def alive(pid, s):
    """Whether the converter the server named is still running: a live child of the server. On a busy
    machine the number of one that ended may already belong to another program."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().split(") ")[-1].split()
    except FileNotFoundError:
        return False
    return fields[0] != "Z" and int(fields[1]) == s.server.pid


def check_answers(s, files):
    port = s.port
    top = result(port, "listTopLevelItems", None)
    movies = [i for i in top if i["properties"]["Name"] == "Movies"]
    if not movies:
        fail(f"no Movies folder in {top}")
    listing = result(port, "loadItems", [{"itemId": movies[0]["itemId"], "properties": {
        "ItemDetailsLoadPolicy": 1, "LoadChildren": True, "ChildrenDetailsLoadPolicy": 1}}])
    children = {c["properties"]["Name"]: c for c in listing[0]["children"]}
    if set(children) != {"Broken.mp4", "Turned.mp4", "Two Tracks.mkv", "Wide.mkv"}:
        fail(f"the listing names {sorted(children)}")

    for name in ("Turned.mp4", "Two Tracks.mkv", "Wide.mkv"):
        path = os.path.join(s.library, "Movies", name)
        probe = ffprobe(path)
        item = children[name]
        info = item["mediaInfo"]
        if item["properties"]["Size"] != os.path.getsize(path):
            fail(f"{name}: size {item['properties']['Size']}")
        if abs(info["properties"]["Duration"] - float(probe["format"]["duration"])) > 0.01:
            fail(f"{name}: duration {info['properties']['Duration']} against {probe['format']['duration']}")
        if info["errors"] is not None:
            fail(f"{name}: errors {info['errors']}")
        expected = [st for st in probe["streams"] if st["codec_type"] in ("video", "audio", "subtitle")]
        listed = [st for st in info["streams"] if not st["properties"].get("External")]
        if [st["name"] for st in listed] != [str(st["index"]) for st in expected]:
            fail(f"{name}: streams {[st['name'] for st in listed]}")
        for want, got in zip(expected, listed):
            p = got["properties"]
            kind = {"video": 1, "audio": 2, "subtitle": 4}[want["codec_type"]]
            if got["type"] != kind:
                fail(f"{name}: stream {got['name']} of type {got['type']}")
            language = want.get("tags", {}).get("language")
            if language and language != "und" and p.get("LanguageCode") != language:
                fail(f"{name}: stream {got['name']} language {p.get('LanguageCode')} against {language}")
            if kind == 1:
                width, height = want["width"], want["height"]
                rotation = 0
                for side in want.get("side_data_list", []):
                    rotation = side.get("rotation", rotation)
                if abs(rotation) % 180 == 90:
                    width, height = height, width
                if (p["Width"], p["Height"]) != (width, height):
                    fail(f"{name}: picture {p['Width']}x{p['Height']} against {width}x{height}")
                sar = fraction(want.get("sample_aspect_ratio", "1:1"))
                got_sar = (p["PixelAspectRatio"]["num"], p["PixelAspectRatio"]["den"])
                if got_sar[0] * sar[1] != got_sar[1] * sar[0]:
                    fail(f"{name}: pixel shape {got_sar} against {sar}")
                rate = fraction(want["r_frame_rate"])
                if (p["Framerate"]["num"], p["Framerate"]["den"]) != rate:
                    fail(f"{name}: frame rate {p['Framerate']} against {rate}")
                if want["codec_name"] == "h264" and p["Profile"] != want["profile"].lower().replace(" ", "-"):
                    fail(f"{name}: profile {p['Profile']} against {want['profile']}")
            if kind == 2:
                if p["Channels"] != want["channels"] or p["SampleRate"] != int(want["sample_rate"]):
                    fail(f"{name}: sound {p['Channels']} channels at {p['SampleRate']} against {want['channels']} "
                         f"at {want['sample_rate']}")
            if kind == 4 and p.get("SubtitleReference") != f"{item['itemId']}:{got['name']}":
                fail(f"{name}: subtitle reference {p.get('SubtitleReference')}")

    two = children["Two Tracks.mkv"]["mediaInfo"]
    external = [st for st in two["streams"] if st["properties"].get("External")]
    if len(external) != 1 or external[0]["properties"].get("LanguageCode") != "fr" or external[0]["type"] != 4:
        fail(f"the subtitle file beside the video: {external}")
    broken = children["Broken.mp4"]["mediaInfo"]
    if broken["streams"] or not broken["errors"] or not broken["errors"][0].startswith("Could not parse file"):
        fail(f"the unreadable file: {broken}")
    return children


def check_conversion(s, children):
    port = s.port
    item = children["Two Tracks.mkv"]
    params = {"itemId": item["itemId"], "videoStreamName": "0", "audioStreamName": "2", "subtitleReference": None,
              "allowSoftSubtitles": True, "encrypted": False, "keepPlaybackIds": [], "allowSurroundSound": False}
    playback = result(port, "initPlayback", params)
    base = "/hls/" + playback["playbackId"] + "/"
    status, playlist = fetch(port, playback["playbackURL"])
    if status != 200:
        fail(f"the playlist answered {status}")
    segments = [line for line in playlist.decode().splitlines() if line and not line.startswith("#")]
    listed = sum(float(x) for x in re.findall(r"#EXTINF:([\d.]+)", playlist.decode()))
    duration = float(ffprobe(os.path.join(s.library, "Movies", "Two Tracks.mkv"))["format"]["duration"])
    if abs(listed - duration) > 0.25 or "#EXT-X-ENDLIST" not in playlist.decode():
        fail(f"the playlist lists {listed} s of {duration} s:\n{playlist.decode()}")
    # The first segments, in order: they carry the German sound (660 Hz) and the picture.
    first = b""
    for name in segments[:3]:
        status, data = fetch(port, base + name)
        if status != 200:
            fail(f"{name} answered {status}")
        first += data
    with tempfile.NamedTemporaryFile(suffix=".ts") as f:
        f.write(first)
        f.flush()
        probe = ffprobe(f.name)
        kinds = sorted(st["codec_type"] for st in probe["streams"])
        if kinds != ["audio", "video"]:
            fail(f"the segments hold {kinds}")
        heard = tone(f.name)
    if abs(heard - TONES["ger"]) > 15:
        fail(f"the converted sound is at {heard:.0f} Hz, not the second track's {TONES['ger']} Hz")
    # A far segment restarts the conversion there; its pictures start at its time.
    far = len(segments) - 2
    status, data = fetch(port, base + segments[far])
    if status != 200:
        fail(f"the far segment answered {status}; the server said:\n" + s.server_output()[-1500:])
    if not re.search(rf"^conversion started \d+ at segment {far}$", s.server_output(), re.M):
        fail("the far segment did not restart the conversion there:\n" + s.server_output()[-2000:])
    with tempfile.NamedTemporaryFile(suffix=".ts") as f:
        f.write(data)
        f.flush()
        start = float(ffprobe(f.name)["format"]["start_time"])
    if abs(start - (far * 2.0 + 1.4)) > 0.2:
        fail(f"segment {far} starts at {start} s")
    # Closing stops every converter it started.
    result(port, "closePlayback", {"playbackId": playback["playbackId"]})
    pids = server_pids(s, True)
    if not pids:
        fail("the server named no converter")
    wait_for(lambda: not any(alive(p, s) for p in pids), "the converters to end after closePlayback")
    if fetch(port, playback["playbackURL"])[0] != 404:
        fail("the closed playback's playlist still answers")

    # The unreadable file is refused with the server's error; a vanished file as an unknown item.
    answer = call(port, "initPlayback", dict(params, itemId=children["Broken.mp4"]["itemId"], audioStreamName=None))
    if answer.get("errorCode") == 0 or "Could not parse file" not in (answer.get("errorMessage") or ""):
        fail(f"the unreadable file played: {answer}")
    turned = children["Turned.mp4"]
    os.remove(os.path.join(s.library, "Movies", "Turned.mp4"))
    answer = call(port, "initPlayback", dict(params, itemId=turned["itemId"], audioStreamName=None))
    if answer.get("errorCode") != -4:
        fail(f"the vanished file: {answer}")


files = library()
# The server's own answers, without the program. The server keeps its usual idle time here: the
# checks between two fetches of one playback (ffprobe, the tone) take seconds on a busy machine, and
# a playback stopped as idle under them answers 404.
with Session(build, root, library=files) as s:
    children = check_answers(s, files)
    check_conversion(s, children)
    s.stop()

# The program: the panes list what the file holds; a killed program leaves no conversion running.
with Session(build, root, library=files, profile={"idiom": "phone"}) as s:
    s.open_server(shows="Movies")
    s.play_from_movies(lambda views: next((v for v in reversed(views) if v.cls == "Label" and v.text
                                           and v.text.startswith("Two Tracks")), None), ITEM_MENU_ROWS)
    # Both sound tracks in "Audio", by their languages; the track's own title does not replace the language.
    s.tap_until(lambda v: label(v, "Audio"), lambda v: label(v, "English (Stereo)") and v, "the audio pane")
    s.until(lambda v: label(v, "German (Mono)"), "the second sound track in the audio pane")
    s.tap_until(lambda v: label(v, "Back"), lambda v: label(v, "Subtitles") and not label(v, "Back"), "the rows")
    # Both subtitle languages in "Subtitles": the one inside the file and the file beside it.
    s.tap_until(lambda v: label(v, "Subtitles"), lambda v: label(v, "No Subtitles") and v, "the subtitles pane")
    s.until(lambda v: label(v, "German (embedded)") and label(v, "French (external)"),
            "German inside and French beside the file in the subtitles pane")
    wait_for(lambda: server_pids(s, True), "a conversion", 60)
    pids = server_pids(s, True)
    s.program.send_signal(signal.SIGKILL)
    s.program.wait(timeout=30)
    # The server's idle time is made short only now: a busy machine's slow start of the playback
    # stays within the usual one.
    s.server.send_signal(signal.SIGUSR1)
    wait_for(lambda: not any(alive(p, s) for p in server_pids(s, True)), "the conversions to end after the program", 60)
    if any(alive(p, s) for p in pids):
        fail("a converter outlived the program")

print("ok")
