#!/usr/bin/env python3
"""The standalone media server (`vesparo-test-server`, as the README's "to try the server alone" starts it)
converts what it is asked to in every mode, keeps its conversion queue across a restart (beside its identity),
and refuses by name a queued file it no longer has, so that a client's download never waits for ever.

    test_server_conversions_e2e.py BUILD_DIR
"""
import json
import os
import signal
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import fail, launch_media_server, listening_port, run_in_scratch, wait_for  # noqa: E402

build = os.path.abspath(sys.argv[1])
CLIENT = "conversions-e2e"
started = []  # every server process, ended at the close whatever happened


class Server:
    """One run of the server on `library`, its identity (and kept state) in `identity`."""

    def __init__(self, folder, library, identity, *args):
        self.log = os.path.join(folder, "server-%d.log" % time.time_ns())
        self.proc = launch_media_server(build, library, identity, self.log, args)
        started.append(self.proc)
        self.port = listening_port(self.proc, self.log)

    def call(self, method, params):
        body = json.dumps({"method": method, "params": params,
                           "clientInfo": {"version": 2.5, "clientId": CLIENT, "deviceName": "test",
                                          "userName": None, "password": None, "verification": None}}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/json-1.0", data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as answer:
            reply = json.loads(answer.read())
        if reply.get("errorCode"):
            fail(f"{method}: error {reply.get('errorCode')} {reply.get('errorMessage')}")
        return reply["result"]

    def item_id(self, name):
        """The id of the file `name` in the library's top folder "Movies"."""
        movies = [i for i in self.call("listTopLevelItems", None) if i["properties"]["Name"] == "Movies"][0]
        listing = self.call("loadItems", [{"itemId": movies["itemId"], "properties": {
            "ItemDetailsLoadPolicy": 0, "LoadChildren": True, "ChildrenDetailsLoadPolicy": 0}}])
        return [c["itemId"] for c in listing[0]["children"] if c["properties"]["Name"] == name][0]

    def convert(self, item_id):
        return self.call("initConversion", {"itemId": item_id, "keepVideo": True, "keepAudio": True})["targetItemId"]

    def sizes(self, target):
        return self.call("getFileSizes", {"itemIds": [target]}).get(target, {})

    def download(self, queued):
        """Queues the ids for this client and asks for the next file: (status, "X-DTR-ItemId", body)."""
        self.call("updateDownloadQueue", {"queuedItemIds": queued})
        url = f"http://127.0.0.1:{self.port}/itemDownload?userName=&password=&clientId={CLIENT}&clientVersion=2.5"
        try:
            with urllib.request.urlopen(url, timeout=20) as answer:
                return answer.status, answer.headers.get("X-DTR-ItemId"), answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers.get("X-DTR-ItemId"), e.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        if self.proc.wait(timeout=30) != 0:
            fail("the server ended with %d:\n%s" % (self.proc.returncode, open(self.log).read()))


def main(folder):
    library = os.path.join(folder, "library")
    os.makedirs(os.path.join(library, "Movies"))
    clip = bytes(range(256)) * 1000
    for name in ("Clip A.mp4", "Clip B.mp4"):
        with open(os.path.join(library, "Movies", name), "wb") as f:
            f.write(clip)
    identity = os.path.join(folder, "identity")

    # --- without a demonstration: a conversion is finished, and its file served -------------------
    server = Server(folder, library, identity, "--conversion-seconds", "1")
    target = server.convert(server.item_id("Clip A.mp4"))
    wait_for(lambda: "fileSizeActual" in server.sizes(target), f"the conversion {target} to finish", 60)
    status, named, body = server.download([target])
    if status != 200 or named != target or body != clip:
        fail(f"the converted file: status {status}, named {named}, {len(body)} bytes")

    # --- a queued file the server does not have is refused by name, not held -------------------------
    status, named, _ = server.download(["c-404"])
    if status != 404 or named != "c-404":
        fail(f"a file the server does not have: status {status}, named {named}")
    server.stop()

    # --- a restart keeps the queue: the waiting conversion, its estimate, the numbering ------------
    server = Server(folder, library, identity, "--conversion-seconds", "3600")
    kept_finished = target
    waiting = server.convert(server.item_id("Clip B.mp4"))
    if "fileSizeEstimated" not in server.sizes(waiting):
        fail(f"no estimate for the converting {waiting}: {server.sizes(waiting)}")
    remote_id = open(os.path.join(identity, "remote-id")).read()
    server.stop()
    server = Server(folder, library, identity, "--conversion-seconds", "3600")
    if "fileSizeEstimated" not in server.sizes(waiting):
        fail(f"the restarted server forgot the conversion {waiting}: {server.sizes(waiting)}")
    if "fileSizeActual" not in server.sizes(kept_finished):
        fail(f"the restarted server forgot the finished {kept_finished}")
    status, named, body = server.download([kept_finished])
    if status != 200 or named != kept_finished or body != clip:
        fail(f"the kept converted file after a restart: status {status}, named {named}")
    # A conversion stopped on the server with its file deleted: a download of it is refused by name.
    stopped = server.convert(server.item_id("Clip A.mp4"))
    server.call("stopConversion", {"targetItemId": stopped, "keep": False})
    status, named, _ = server.download([stopped])
    if status != 404 or named != stopped:
        fail(f"a download of the stopped conversion {stopped}: status {status}, named {named}")
    again = server.convert(server.item_id("Clip A.mp4"))
    if again in (target, waiting, stopped):
        fail(f"a new conversion took the id {again} of a kept one")
    if open(os.path.join(identity, "remote-id")).read() != remote_id:
        fail("the remote id changed with the restart")
    server.stop()
    print("ok")


run_in_scratch(main, "server-conversions-", started)
