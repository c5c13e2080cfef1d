#!/usr/bin/env python3
"""The standalone media server (`vesparo-test-server`, the demo's server) answers a client's presence request
over TLS as a client meets it: "GET /presence HTTP/1.1" and an empty line, then a chunked answer of one-space
heartbeats, one at once and then one every 10 s, for as long as the server runs.

    test_server_presence_e2e.py BUILD_DIR
"""
import os
import signal
import socket
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from endtoend import TIME_SCALE, fail, launch_media_server, listening_port, run_in_scratch  # noqa: E402

build = os.path.abspath(sys.argv[1])
HEAD = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
HEARTBEAT = b"1\r\n \r\n"
# The server's heartbeat comes every 10 s; a later one may take that and a busy machine's delay.
BEAT_WAIT = 40 * TIME_SCALE
started = []  # the server's process, ended at the close whatever happened


class Reader:
    """Bytes from a socket as they come, each read bounded by the socket's time-out."""

    def __init__(self, sock):
        self.sock, self.buffer = sock, b""

    def take(self, count, what):
        while len(self.buffer) < count:
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                fail(f"no {what} within {BEAT_WAIT:.0f} s (got {self.buffer!r})")
            if not chunk:
                fail(f"the server ended the stream before {what} (got {self.buffer!r})")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken


def presence_stream(port):
    """A TLS connection that has sent the presence request, as the client sends it (no header lines)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    # The server's certificate is its own, self-signed; the client checks it by its pin, not here.
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection(("127.0.0.1", port), timeout=BEAT_WAIT)
    sock = context.wrap_socket(raw)
    sock.settimeout(BEAT_WAIT)
    sock.sendall(b"GET /presence HTTP/1.1\n\n")
    return sock


def main(folder):
    library = os.path.join(folder, "library")
    os.makedirs(os.path.join(library, "Movies"))
    log = os.path.join(folder, "server.log")
    proc = launch_media_server(build, library, os.path.join(folder, "identity"), log)
    started.append(proc)
    port = listening_port(proc, log)

    sock = presence_stream(port)
    stream = Reader(sock)
    head = stream.take(len(HEAD), "answer head")
    if head != HEAD:
        fail(f"the presence answer's head: {head!r}")
    # One heartbeat at once, then the stream goes on: two more, each a whole one-space chunk.
    for n in range(3):
        beat = stream.take(len(HEARTBEAT), f"heartbeat {n + 1}")
        if beat != HEARTBEAT:
            fail(f"heartbeat {n + 1}: {beat!r}")
    if stream.buffer:
        fail(f"more than heartbeats on the stream: {stream.buffer!r}")
    sock.close()

    # A second client meanwhile gets its own stream.
    other = Reader(presence_stream(port))
    if other.take(len(HEAD) + len(HEARTBEAT), "a second stream's head and heartbeat") != HEAD + HEARTBEAT:
        fail("a second presence stream did not start as the first")
    other.sock.close()

    proc.send_signal(signal.SIGTERM)
    if proc.wait(timeout=60) != 0:
        fail(f"the server ended with {proc.returncode}:\n" + open(log).read())
    print("ok")


run_in_scratch(main, "server-presence-", started)
