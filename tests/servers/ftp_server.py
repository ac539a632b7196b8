#!/usr/bin/python3
"""A real FTP server for the tests and benchmarks: pyftpdlib on 127.0.0.1, on a port the system picks.

usage: ftp_server.py ROOT USER PASSWORD [PORT] [--vms] [--extra NAME ...] [--endless NAME ...]
                    [--slow VERB=SECONDS ...] [--clock FILE] [--mdtm MODE] [--replace PATH=VERB ...]
                    [--record FILE] [--listing-zone TZ]

Prints "ready PORT" once it listens. USER logs on with PASSWORD and may do everything inside ROOT.
PORT, when given, is the port to listen on (a server started again where one was stopped).
--vms      folder listings in VMS style: no byte count, the size in blocks.
--extra    a listing also names NAME, a five-byte file that is not there.
--endless  a download of the file NAME never ends: it brings "x" after "x".
--slow     the first VERB of the server's run is taken up SECONDS late; the whole server waits
           meanwhile.
--clock    the server's time is its own clock plus the milliseconds FILE holds (a test's clock
           that skips its sleeps writes them there); without it, its own clock.
--mdtm     how MDTM answers, in UTC: "exact" (the file's time to the second; the default), "none"
           (502), "minutes" (the file's time cut to the minute), "constant" (one time for every
           file), "constant-fraction" (the same with a fraction of a second), "current" (the
           server's time at each ask), "backwards" (the file's time, 7 seconds earlier at each
           ask), "garbage" (a 213 without a time).
--replace  once the server answered the first VERB (LIST: any listing; MDTM, RETR: of PATH), PATH
           (inside ROOT) gets the bytes of ROOT/next/NAME, NAME being PATH's last part, before the
           next command is taken up; ROOT/next/NAME goes, and the file's time is the server's.
--record   every command line the server gets is appended to FILE, and "REPLACED PATH" for each
           replacement.
--listing-zone  listings give the local time of the POSIX time zone TZ ("XST-05:45"), not UTC.
"""
import argparse
import os
import logging
import time

from loopback import die_with_parent
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# "constant" and "constant-fraction": 3 February 2001 04:05:06 UTC.
CONSTANT_TIME = 981173106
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
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("--vms", action="store_true")
    parser.add_argument("--extra", action="append", default=[])
    parser.add_argument("--endless", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--clock")
    parser.add_argument("--mdtm", default="exact", choices=["exact", "none", "minutes", "constant", "constant-fraction",
                                                            "current", "backwards", "garbage"])
    parser.add_argument("--replace", action="append", default=[])
    parser.add_argument("--record")
    parser.add_argument("--listing-zone")
    args = parser.parse_args()
    if args.listing_zone:
        os.environ["TZ"] = args.listing_zone
        time.tzset()
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    slow = {}
    for item in args.slow:
        verb, _, seconds = item.partition("=")
        slow[verb.upper()] = float(seconds)

    replace = {}
    for item in args.replace:
        path, _, verb = item.partition("=")
        replace[path] = verb.upper()
    pending = []
    asked = {}

    def now():
        skipped = 0
        if args.clock:
            try:
                with open(args.clock) as clock:
                    skipped = int(clock.read().strip() or 0)
            except (OSError, ValueError):
                pass
        return time.time() + skipped / 1000.0

    def record(text):
        if args.record:
            with open(args.record, "a") as recorded:
                recorded.write(text + "\n")

    def replace_pending():
        while pending:
            path = pending.pop(0)
            source = os.path.join(args.root, "next", os.path.basename(path))
            target = os.path.join(args.root, path)
            with open(source, "rb") as replacement:
                content = replacement.read()
            with open(target, "wb") as replaced:
                replaced.write(content)
            when = now()
            os.utime(target, (when, when))
            os.remove(source)
            record("REPLACED " + path)

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            replace_pending()
            record(line)
            if cmd in slow:
                time.sleep(slow.pop(cmd))
            super().pre_process_command(line, cmd, arg)
            for path, verb in list(replace.items()):
                if verb == cmd and (cmd == "LIST" or arg.rstrip("/").endswith("/" + path)):
                    del replace[path]
                    pending.append(path)

        def ftp_MDTM(self, path):
            if args.mdtm == "none":
                self.respond("502 not here")
                return None
            if args.mdtm == "garbage":
                self.respond("213 soon")
                return None
            if not self.fs.isfile(self.fs.realpath(path)):
                self.respond("550 %s is not retrievable" % self.fs.fs2ftp(path))
                return None
            seconds = os.stat(path).st_mtime
            fraction = ""
            if args.mdtm == "minutes":
                seconds = seconds // 60 * 60
            elif args.mdtm in ("constant", "constant-fraction"):
                seconds = CONSTANT_TIME
                fraction = ".250" if args.mdtm == "constant-fraction" else ""
            elif args.mdtm == "current":
                seconds = now()
            elif args.mdtm == "backwards":
                asked[path] = asked.get(path, 0) + 1
                seconds -= 7 * asked[path]
            self.respond("213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(int(seconds))) + fraction)
            return path

    handler = Handler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a wrong password is answered at once
    handler.abstracted_fs = make_fs(args.vms, args.extra, set(args.endless))
    handler.use_sendfile = False
    handler.use_gmt_times = not args.listing_zone
    server = FTPServer(("127.0.0.1", args.port), handler)
    print("ready", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
