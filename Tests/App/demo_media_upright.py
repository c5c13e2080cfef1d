#!/usr/bin/env python3
"""scripts/make-demo-media makes the demo's "Phone Clip" upright: its video stream carries a display
matrix that the prober reads as a quarter turn (rotation 90 or -90), as a phone's portrait clip does.

- made in an empty library, the clip is turned;
- a clip an older script made (no display matrix, noted in the library's manifest as made) is made
  over, turned;
- a turned clip already there is kept (not made again);
- when the ffmpeg at hand loses the rotation, the script fails, says so, and leaves no clip behind
  (the next run makes it again).

Only the Phone Clip is made by the real ffmpeg; every other file the script asks for is only noted
(those are not the subject here). The prober is the real one, and so is the judge: ffprobe's side data.

    demo_media_upright.py SOURCE_DIR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import display_rotation  # noqa: E402

root = os.path.abspath(sys.argv[1])
script = os.path.join(root, "scripts", "make-demo-media")
real_ffmpeg, real_ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
if not real_ffmpeg or not real_ffprobe:
    print("the ffmpeg tools are not installed")
    sys.exit(77)
failures = []


def rotation(path):
    return display_rotation(path, real_ffprobe)


def tool(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def run(folder, library, lose_rotation=False):
    """The script on `library`, with an ffmpeg that makes only the Phone Clip (and, with
    `lose_rotation`, drops every rotation it is asked for): (the completed run, the files it made)."""
    tools = os.path.join(folder, "bin")
    os.makedirs(tools, exist_ok=True)
    made_log = os.path.join(folder, "made.log")
    if os.path.exists(made_log):
        os.remove(made_log)
    losing = """
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        -metadata:s:v:0) case "$2" in rotate=*) shift 2; continue ;; esac ;;
        -display_rotation*) shift 2; continue ;;
    esac
    args+=("$1")
    shift
done
set -- "${args[@]}"
""" if lose_rotation else ""
    tool(os.path.join(tools, "ffmpeg"), f"""#!/usr/bin/env bash
printf '%s\\n' "${{@: -1}}" >> {made_log!r}
case "$*" in
    *"Phone Clip"*) ;;
    *) exit 0 ;;
esac
{losing}
exec {real_ffmpeg!r} "$@"
""")
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    completed = subprocess.run([script, library], env=env, capture_output=True, text=True, timeout=300)
    made = open(made_log).read().splitlines() if os.path.exists(made_log) else []
    return completed, made


def phone_made(made):
    return any("Phone Clip" in line for line in made)


with tempfile.TemporaryDirectory(prefix="demo-upright-") as scratch:
    # --- an empty library: the clip is made turned; run again, it is kept -----------------------------
    folder = os.path.join(scratch, "fresh")
    library = os.path.join(folder, "library")
    phone = os.path.join(library, "Movies", "Phone Clip.mp4")
    completed, made = run(folder, library)
    if completed.returncode != 0:
        failures.append(f"an empty library: the script ended with {completed.returncode}: {completed.stderr}")
    elif rotation(phone) not in (90, -90):
        failures.append(f"an empty library: the Phone Clip's rotation is {rotation(phone)!r}, not a quarter turn")
    else:
        before = open(phone, "rb").read()
        completed, made = run(folder, library)
        if completed.returncode != 0 or phone_made(made) or open(phone, "rb").read() != before:
            failures.append(f"a turned Phone Clip was made again (exit {completed.returncode})")

    # --- a clip an older script made: no display matrix, noted as made --------------------------------
    folder = os.path.join(scratch, "old")
    library = os.path.join(folder, "library")
    phone = os.path.join(library, "Movies", "Phone Clip.mp4")
    os.makedirs(os.path.dirname(phone))
    subprocess.run([real_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1",
                    "-f", "lavfi", "-i", "sine=f=520:r=48000:d=1", "-map", "0", "-map", "1",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", phone], check=True)
    if rotation(phone) is not None:
        failures.append("the older clip of the test has a display matrix already")
    size, mtime = os.stat(phone).st_size, os.stat(phone).st_mtime_ns
    with open(os.path.join(library, ".demo-media"), "w") as f:
        # The line an older script wrote for it: size, modification time to the nanosecond, path.
        f.write("%d:%d.%09d Movies/Phone Clip.mp4\n" % (size, mtime // 10**9, mtime % 10**9))
    completed, made = run(folder, library)
    if completed.returncode != 0:
        failures.append(f"an older clip: the script ended with {completed.returncode}: {completed.stderr}")
    elif not phone_made(made) or rotation(phone) not in (90, -90):
        failures.append(f"an older clip without a display matrix was kept: rotation {rotation(phone)!r}")

    # --- an ffmpeg that loses the rotation: the script fails and leaves no clip -----------------------
    folder = os.path.join(scratch, "losing")
    library = os.path.join(folder, "library")
    phone = os.path.join(library, "Movies", "Phone Clip.mp4")
    completed, made = run(folder, library, lose_rotation=True)
    if completed.returncode == 0:
        failures.append("an ffmpeg that lost the rotation: the script succeeded")
    elif "Phone Clip" not in completed.stderr:
        failures.append(f"an ffmpeg that lost the rotation: the script did not say what went wrong: {completed.stderr!r}")
    if os.path.exists(phone):
        failures.append(f"an ffmpeg that lost the rotation: a clip was left (rotation {rotation(phone)!r})")

if failures:
    print("FAIL:\n" + "\n".join(failures))
    sys.exit(1)
print("ok")
