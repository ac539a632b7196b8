#!/usr/bin/python3
"""A scripted FTP server for the tests: exact replies, pieces, silence and broken data connections.

usage: ftp_scripted.py RECORD [--greeting TEXT] [--reply VERB=TEXT ...] [--pasv-host A,B,C,D]
                              [--data MODE] [--content FILE] [--late VERB=SECONDS]
                              [--endless VERB=SECONDS] [--logons PATTERN] [--drip SECONDS]
                              [--long VERB=BYTES] [--times VERB=COUNT]

Prints "ready PORT" once it listens on 127.0.0.1 (a port the system picks); serves one client at
a time. Every byte the client sends on the control connection is appended to RECORD before the
server answers; what a STOR brings is written to RECORD.stor.

TEXT: a newline starts another reply line; each line goes out with CR LF. A "|" cuts the text into
pieces sent one by one with a pause between them. "none" never answers; "close" closes the
control connection instead of answering.
--reply     the reply to one verb (USER, PASS, ACCT, TYPE, PASV, RETR, LIST, STOR, QUIT, ...);
            DONE is the reply after a transfer.
--pasv-host the address the PASV reply names (default 127,0,0,1); the data listener is always on
            127.0.0.1.
--data      how RETR and LIST serve --content: "normal" (150, the data, close, 226), "first" (the
            data and its close before the 150), "partial" (150, half the data, close, 426),
            "silent" (150, a data connection that says nothing, no more replies).
--late      the first reply to VERB in the server's run comes SECONDS late; a client that hangs
            up meanwhile gets none.
--endless   VERB is answered with continuation lines ("123-...") that never end, one every
            SECONDS (0: as fast as the client takes them), until the client hangs up; after
            ENDLESS_LIMIT seconds the server closes the connection instead.
--logons    which PASS commands of the server's run are refused ("530 login incorrect"): one
            letter for each, "n" refused, "y" answered as --reply says; the last letter holds for
            all that follow.
--drip      every reply (the greeting and its pieces too) goes out one byte at a time, SECONDS
            apart.
--long      VERB's reply (GREETING: the greeting) becomes one line of BYTES bytes before its CR LF:
            the first four characters of its text (its code and a blank), then filler. For lines
            longer than a command line may carry.
--times     VERB's --reply answers only its first COUNT commands of the server's run; the ones
            after get the default reply (a failure that passes).
"""
import argparse
import select
import socket
import time

from loopback import die_with_parent, Conversation, serve

DEFAULTS = {
    "USER": "331 password please", "PASS": "230 logged on", "ACCT": "230 account taken",
    "TYPE": "200 binary it is", "RETR": "150 here it comes", "LIST": "150 here it comes",
    "STOR": "150 send it", "DONE": "226 transfer complete", "QUIT": "221 bye",
    "NOOP": "200 fine", "DELE": "250 deleted", "MKD": "257 made", "RNFR": "350 go on", "RNTO": "250 renamed",
    "MDTM": "213 20261214120000",
}
PAUSE = 0.05
ENDLESS_LIMIT = 20


class Closed(Exception):
    pass


class Control(Conversation):
    """The control connection: a closed one ends the client's turn; replies may come in pieces."""

    def line(self):
        line = super().line()
        if line is None:
            raise Closed()
        return line.decode("latin-1")

    def reply(self, text):
        if text == "close":
            raise Closed()
        pieces = text.split("|")
        for piece in pieces[:-1]:
            self.send(piece.replace("\n", "\r\n").encode("latin-1"))
            time.sleep(PAUSE)
        super().reply(pieces[-1])


def timed(items):
    """VERB=SECONDS options as a dict."""
    result = {}
    for item in items:
        verb, _, seconds = item.partition("=")
        result[verb.upper()] = float(seconds)
    return result


def hung_up(sock, seconds):
    """Waits up to seconds; True as soon as the client closed its end. What it sends meanwhile
    stays unread for the commands that follow."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([sock], [], [], left)
        if readable:
            if not sock.recv(1, socket.MSG_PEEK):
                return True
            # The client spoke: nothing more to learn from the socket until the time is up.
            time.sleep(max(0, end - time.monotonic()))
            return False


def endless(control, seconds):
    """Continuation lines for ever; the client's hang-up or the limit ends them."""
    end = time.monotonic() + ENDLESS_LIMIT
    count = 0
    while time.monotonic() < end:
        batch = 1 if seconds > 0 else 100
        control.sock.sendall(b"".join(b"123-line %d\r\n" % (count + i) for i in range(batch)))
        count += batch
        if seconds > 0 and hung_up(control.sock, seconds):
            raise Closed()
    raise Closed()


def serve_client(control, args, replies, content, late, logons, times):
    listener = None
    control.reply(args.greeting)
    endless_verbs = timed(args.endless)
    while True:
        words = control.line().split(" ", 1)
        verb = words[0].upper()
        if verb in times:
            times[verb] -= 1
            if times[verb] < 0:
                del times[verb]
                replies[verb] = DEFAULTS[verb]
        if verb in late:
            if hung_up(control.sock, late.pop(verb)):
                raise Closed()
        if verb in endless_verbs:
            endless(control, endless_verbs[verb])
        elif verb == "PASS" and logons:
            refused = logons[0] == "n"
            if len(logons) > 1:
                del logons[0]
            control.reply("530 login incorrect" if refused else replies["PASS"])
        elif verb == "PASV" and "PASV" not in replies:
            if listener:
                listener.close()
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.settimeout(10)
            port = listener.getsockname()[1]
            control.reply("227 Entering Passive Mode (%s,%d,%d)" % (args.pasv_host, port // 256, port % 256))
        elif verb in ("RETR", "LIST", "STOR") and listener and replies[verb].startswith("1"):
            transfer(control, listener, verb, args.data, replies, content)
            listener.close()
            listener = None
        elif verb == "QUIT":
            control.reply(replies["QUIT"])
            return
        else:
            control.reply(replies.get(verb, "500 unknown command"))


def transfer(control, listener, verb, mode, replies, content):
    if mode == "first" and verb != "STOR":
        data, _ = listener.accept()
        data.sendall(content)
        data.close()
        time.sleep(PAUSE)
        control.reply(replies[verb])
        control.reply(replies["DONE"])
        return
    control.reply(replies[verb])
    data, _ = listener.accept()
    with data:
        if verb == "STOR":
            received = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += chunk
            with open(control.record + ".stor", "wb") as stored:
                stored.write(received)
        elif mode == "silent":
            # Nothing more, until the client gives up on us.
            while control.sock.recv(65536):
                pass
            raise Closed()
        elif mode == "partial":
            data.sendall(content[: len(content) // 2])
            data.close()
            control.reply("426 connection closed; transfer aborted")
            return
        else:
            data.sendall(content)
    control.reply(replies["DONE"])


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--greeting", default="220 scripted FTP")
    parser.add_argument("--reply", action="append", default=[])
    parser.add_argument("--pasv-host", default="127,0,0,1")
    parser.add_argument("--data", default="normal", choices=["normal", "first", "partial", "silent"])
    parser.add_argument("--content")
    parser.add_argument("--late", action="append", default=[])
    parser.add_argument("--endless", action="append", default=[])
    parser.add_argument("--logons", default="")
    parser.add_argument("--drip", type=float, default=0)
    parser.add_argument("--long", action="append", default=[])
    parser.add_argument("--times", action="append", default=[])
    args = parser.parse_args()
    replies = dict(DEFAULTS)
    for item in args.reply:
        verb, _, text = item.partition("=")
        replies[verb.upper()] = text
    for verb, size in timed(args.long).items():
        if verb == "GREETING":
            args.greeting = args.greeting[:4].ljust(int(size), "x")
        else:
            replies[verb] = replies.get(verb, "500 ")[:4].ljust(int(size), "x")
    late = timed(args.late)
    times = {verb: int(count) for verb, count in timed(args.times).items()}
    logons = list(args.logons)
    content = b""
    if args.content:
        with open(args.content, "rb") as source:
            content = source.read()

    def client(sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve_client(Control(sock, args.record, args.drip), args, replies, content, late, logons, times)
        except Closed:
            pass

    serve(client)


if __name__ == "__main__":
    main()
