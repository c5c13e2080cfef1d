#!/usr/bin/env python3
"""scripts/make-demo-media keeps the videos already in the library, however the prober's answer comes.

The prober writes one line per stream; on a busy machine the lines come apart in time. The script must
still see the video among them and leave the file as it is (a test, or a person, put it there); a file
that holds no video (an older demo's placeholder) is made over. The real ffprobe answers, its lines
passed on one at a time with a pause between them, as a loaded machine delivers them; the ffmpeg
tool is replaced by one that only notes which files it was asked to make (and makes the Phone Clip,
which the script reads back).

    demo_media_kept.py SOURCE_DIR
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

root = os.path.abspath(sys.argv[1])
script = os.path.join(root, "scripts", "make-demo-media")
real_ffmpeg, real_ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
if not real_ffmpeg or not real_ffprobe:
    print("the ffmpeg tools are not installed")
    sys.exit(77)


def tool(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


with tempfile.TemporaryDirectory(prefix="demo-media-") as folder:
    library = os.path.join(folder, "library")
    movies = os.path.join(library, "Movies")
    os.makedirs(movies)
    kept = os.path.join(movies, "Clip A.mp4")
    # A real video with sound (two streams, so two lines from the prober), unlike the demo's own.
    subprocess.run([real_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1",
                    "-f", "lavfi", "-i", "sine=f=300:r=48000:d=1", "-map", "0", "-map", "1",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", kept], check=True)
    placeholder = os.path.join(movies, "Clip B.mkv")
    with open(placeholder, "wb") as f:
        f.write(b"not a video")
    before = open(kept, "rb").read()

    tools = os.path.join(folder, "bin")
    os.makedirs(tools)
    made_log = os.path.join(folder, "made.log")
    tool(os.path.join(tools, "ffprobe"), f"""#!/usr/bin/env bash
out=$({real_ffprobe!r} "$@")
status=$?
while IFS= read -r line; do
    printf '%s\\n' "$line"
    sleep 0.3
done <<< "$out"
exit $status
""")
    # The Phone Clip is checked by the script once made (its display matrix read back): the real
    # ffmpeg makes that one.
    tool(os.path.join(tools, "ffmpeg"), f"""#!/usr/bin/env bash
printf '%s\\n' "${{@: -1}}" >> {made_log!r}
case "$*" in *"Phone Clip"*) exec {real_ffmpeg!r} "$@" ;; esac
""")
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    run = subprocess.run([script, library], env=env, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(f"FAIL: make-demo-media ended with {run.returncode}:\n{run.stdout}{run.stderr}")
        sys.exit(1)
    made = open(made_log).read().splitlines() if os.path.exists(made_log) else []
    failures = []
    if kept in made or open(kept, "rb").read() != before:
        failures.append("the video already in the library was made over")
    if placeholder not in made:
        failures.append("the placeholder that holds no video was not made over")
    if failures:
        print("FAIL: " + "; ".join(failures) + "\nmade: " + repr(made))
        sys.exit(1)
print("ok")
