#!/usr/bin/python3
"""A small HTTP(S) server for the tests, on 127.0.0.1, on a port the system picks.

usage: http_server.py RECORD FIXTURES [--tls DIR] [--auth USER:PASSWORD] [--port PORT]

Prints "ready PORT" once it listens. Every request is appended to RECORD before it is answered,
as the lines "request METHOD TARGET VERSION", "tls yes|no", one "header NAME: VALUE" a header in
the order received, then "end".

Paths:
  /status/NNN          answers NNN with a short body
  /redirect/NNN?URL    answers NNN with "Location: URL" (URL as it stands after the '?')
  /stall               a 200 that promises 1000 bytes, sends 10 and then nothing until the client
                       goes (or five minutes pass)
  /silent              reads the request and never answers
  /drip/NAME           a 200 with FIXTURES/NAME's length, its body sent one byte a second (until
                       the client goes, or five minutes pass)
  /held/NAME           answers as /NAME, but only once FIXTURES/NAME.released exists (until the
                       client goes, or five minutes pass)
  /private/NAME        FIXTURES/NAME, but only with Basic authentication as USER:PASSWORD (--auth),
                       else 401 with a Basic challenge
  /NAME                FIXTURES/NAME, read at each request (tests may rewrite it), else 404
--tls DIR serves HTTPS with a certificate made into DIR/cert.pem (see testcert.py).
--port PORT listens on that port (a server that comes back where one was down).
"""
import argparse
import base64
import os
import select
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from loopback import die_with_parent
from testcert import make_tls_context

STALL_LIMIT_SECONDS = 300


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def setup(self):
        # The handshake runs on the connection's own thread, so a client that never finishes it
        # holds up nobody else.
        if self.server.tls_context is not None:
            self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def record(self):
        lines = ["request %s %s %s" % (self.command, self.path, self.request_version),
                 "tls " + ("yes" if self.server.tls else "no")]
        lines += ["header %s: %s" % (name, value) for name, value in self.headers.items()]
        lines.append("end")
        with self.server.record_lock, open(self.server.record, "ab") as record:
            record.write(("\n".join(lines) + "\n").encode("latin-1", "replace"))

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def wait_for_client_to_go(self):
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if readable and not self.connection.recv(4096):
                return

    def wait_for_release(self, name):
        """True once FIXTURES/NAME.released exists; False when the client went first."""
        released = os.path.join(self.server.fixtures, name + ".released")
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(released):
                return True
            readable, _, _ = select.select([self.connection], [], [], 0.02)
            if readable and not self.connection.recv(4096):
                return False
        return False

    def fixture(self, name):
        if not name or name.startswith("/") or ".." in name.split("/"):
            return None
        try:
            with open(os.path.join(self.server.fixtures, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def do_GET(self):
        self.record()
        path, _, query = self.path.partition("?")
        if path.startswith("/status/"):
            self.answer(int(path[len("/status/"):]), b"status page\n")
        elif path.startswith("/redirect/"):
            self.answer(int(path[len("/redirect/"):]), b"moved\n", [("Location", query)])
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.wait_for_client_to_go()
        elif path == "/silent":
            self.wait_for_client_to_go()
        elif path.startswith("/drip/"):
            body = self.fixture(path[len("/drip/"):])
            if body is None:
                self.answer(404, b"not here\n")
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            deadline = time.monotonic() + STALL_LIMIT_SECONDS
            for i in range(len(body)):
                if time.monotonic() > deadline:
                    return
                time.sleep(1)
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
        elif path.startswith("/held/"):
            name = path[len("/held/"):]
            if self.wait_for_release(name):
                body = self.fixture(name)
                self.answer(404, b"not here\n") if body is None else self.answer(200, body)
        elif path.startswith("/private/"):
            expected = "Basic " + base64.b64encode((self.server.auth or "").encode("latin-1")).decode()
            if self.server.auth is None or self.headers.get("Authorization") != expected:
                self.answer(401, b"who are you?\n", [("WWW-Authenticate", 'Basic realm="feeds"')])
                return
            body = self.fixture(path[len("/private/"):])
            self.answer(404) if body is None else self.answer(200, body)
        else:
            body = self.fixture(path[1:])
            self.answer(404, b"not here\n") if body is None else self.answer(200, body)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that refused our certificate or went away mid-answer


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("fixtures")
    parser.add_argument("--tls")
    parser.add_argument("--auth")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.record = args.record
    server.record_lock = threading.Lock()
    server.fixtures = args.fixtures
    server.auth = args.auth
    server.tls = args.tls is not None
    server.tls_context = make_tls_context(args.tls) if server.tls else None
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
