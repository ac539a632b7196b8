#!/usr/bin/python3
"""A scripted FTP server for the tests: exact replies, pieces, silence and broken data connections.

usage: ftp_scripted.py RECORD [--greeting TEXT] [--reply VERB=TEXT ...] [--pasv-host A,B,C,D]
                              [--data MODE] [--content FILE]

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
"""
import argparse
import socket
import time

from loopback import Conversation, serve

DEFAULTS = {
    "USER": "331 password please", "PASS": "230 logged on", "ACCT": "230 account taken",
    "TYPE": "200 binary it is", "RETR": "150 here it comes", "LIST": "150 here it comes",
    "STOR": "150 send it", "DONE": "226 transfer complete", "QUIT": "221 bye",
    "NOOP": "200 fine", "DELE": "250 deleted", "MKD": "257 made", "RNFR": "350 go on", "RNTO": "250 renamed",
}
PAUSE = 0.05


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
            self.sock.sendall(piece.replace("\n", "\r\n").encode("latin-1"))
            time.sleep(PAUSE)
        super().reply(pieces[-1])


def serve_client(control, args, replies, content):
    listener = None
    control.reply(args.greeting)
    while True:
        words = control.line().split(" ", 1)
        verb = words[0].upper()
        if verb == "PASV" and "PASV" not in replies:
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
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--greeting", default="220 scripted FTP")
    parser.add_argument("--reply", action="append", default=[])
    parser.add_argument("--pasv-host", default="127,0,0,1")
    parser.add_argument("--data", default="normal", choices=["normal", "first", "partial", "silent"])
    parser.add_argument("--content")
    args = parser.parse_args()
    replies = dict(DEFAULTS)
    for item in args.reply:
        verb, _, text = item.partition("=")
        replies[verb.upper()] = text
    content = b""
    if args.content:
        with open(args.content, "rb") as source:
            content = source.read()

    def client(sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve_client(Control(sock, args.record), args, replies, content)
        except Closed:
            pass

    serve(client)


if __name__ == "__main__":
    main()
