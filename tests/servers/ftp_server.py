#!/usr/bin/python3
"""A real FTP server for the tests and benchmarks: pyftpdlib on 127.0.0.1, on a port the system picks.

usage: ftp_server.py ROOT USER PASSWORD [PORT] [--vms] [--extra NAME ...] [--endless NAME ...]
                    [--slow VERB=SECONDS ...]

Prints "ready PORT" once it listens. USER logs on with PASSWORD and may do everything inside ROOT.
PORT, when given, is the port to listen on (a server started again where one was stopped).
--vms      folder listings in VMS style: no byte count, the size in blocks.
--extra    a listing also names NAME, a five-byte file that is not there.
--endless  a download of the file NAME never ends: it brings "x" after "x".
--slow     the first VERB of the server's run is taken up SECONDS late; the whole server waits
           meanwhile.
"""
import argparse
import os
import logging
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


class Endless:
    """A file whose reading never ends."""

    def __init__(self, name):
        self.name = name
        self.closed = False

    def read(self, size=65536):
        return b"x" * min(size, 65536)

    def seek(self, *args):
        return 0

    def close(self):
        self.closed = True


def make_fs(vms, extra, endless):
    class ScriptedFS(AbstractedFS):
        def open(self, filename, mode):
            if "r" in mode and os.path.basename(filename) in endless:
                return Endless(filename)
            return super().open(filename, mode)

        def format_list(self, basedir, listing, ignore_err=True):
            for line in extra_lines():
                yield line
            if not vms:
                yield from super().format_list(basedir, listing, ignore_err)
                return
            for name in listing:
                path = os.path.join(basedir, name)
                try:
                    st = self.lstat(path)
                except OSError:
                    if ignore_err:
                        continue
                    raise
                when = time.gmtime(st.st_mtime)
                blocks = (st.st_size + 511) // 512
                if self.isdir(path):
                    name += ".DIR"
                line = "%s;1 %8d %2d-%s-%04d %02d:%02d:%02d [HALVOR] (RWED,RWED,RE,)\r\n" % (
                    name, blocks, when.tm_mday, MONTHS[when.tm_mon - 1], when.tm_year, when.tm_hour, when.tm_min,
                    when.tm_sec)
                yield line.encode("utf8")

    def extra_lines():
        for name in extra:
            yield ("-rw-r--r--   1 halvor   halvor          5 Jan 02  2020 %s\r\n" % name).encode("utf8")

    return ScriptedFS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("--vms", action="store_true")
    parser.add_argument("--extra", action="append", default=[])
    parser.add_argument("--endless", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    slow = {}
    for item in args.slow:
        verb, _, seconds = item.partition("=")
        slow[verb.upper()] = float(seconds)

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if cmd in slow:
                time.sleep(slow.pop(cmd))
            super().pre_process_command(line, cmd, arg)

    handler = Handler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a wrong password is answered at once
    handler.abstracted_fs = make_fs(args.vms, args.extra, set(args.endless))
    handler.use_sendfile = False
    server = FTPServer(("127.0.0.1", args.port), handler)
    print("ready", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
