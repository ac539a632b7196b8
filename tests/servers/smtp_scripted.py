#!/usr/bin/python3
"""A scripted SMTP server for the tests: exact replies, refusals and silence, one client at a time.

usage: smtp_scripted.py RECORD [--greeting TEXT] [--caps LIST] [--reply VERB=TEXT ...] [--drip SECONDS]

Prints "ready PORT" once it listens on 127.0.0.1 (a port the system picks). Every byte it receives
is appended to RECORD before it answers, so a test that got its reply can read what was sent.
--greeting  the first reply (default "220 scripted ESMTP").
--caps      comma-separated EHLO extensions (default "8BITMIME,AUTH PLAIN LOGIN"); with STARTTLS,
            a STARTTLS command is answered 220 and followed by bytes that are no TLS at all.
--reply     the reply to one verb: EHLO, HELO, MAIL, RCPT, DATA, END (after the closing dot),
            AUTH (its last reply), STARTTLS, QUIT. A newline in TEXT starts another reply line.
TEXT "none" never answers (the client has to give up by itself).
--drip      every reply, the greeting too, goes out one byte at a time, SECONDS apart.
"""
import argparse

from loopback import die_with_parent, Conversation, serve

DEFAULTS = {
    "HELO": "250 scripted", "MAIL": "250 OK", "RCPT": "250 OK", "DATA": "354 go ahead",
    "END": "250 queued", "AUTH": "235 welcome", "STARTTLS": "220 go ahead", "QUIT": "221 bye",
    "RSET": "250 OK", "NOOP": "250 OK",
}


def serve_client(conn, args, replies):
    caps = [c for c in args.caps.split(",") if c]
    conn.reply(args.greeting)
    while True:
        line = conn.line()
        if line is None:
            return
        words = line.decode("latin-1").split()
        verb = words[0].upper() if words else ""
        if verb == "EHLO":
            conn.reply(replies.get("EHLO", "\n".join(["250-scripted"] + ["250-" + c for c in caps[:-1]] +
                                                     ["250 " + c for c in caps[-1:]]) if caps else "250 scripted"))
        elif verb == "AUTH" and len(words) == 2 and words[1].upper() == "LOGIN":
            conn.reply("334 VXNlcm5hbWU6")
            if conn.line() is None:
                return
            conn.reply("334 UGFzc3dvcmQ6")
            if conn.line() is None:
                return
            conn.reply(replies["AUTH"])
        elif verb == "DATA":
            conn.reply(replies["DATA"])
            if not replies["DATA"].startswith("354"):
                continue
            while True:
                body_line = conn.line()
                if body_line is None:
                    return
                if body_line == b".":
                    break
            conn.reply(replies["END"])
        elif verb == "STARTTLS" and "STARTTLS" in caps:
            conn.reply(replies["STARTTLS"])
            if replies["STARTTLS"].startswith("220"):
                conn.sock.sendall(b"this is no TLS record at all\r\n")
                while conn.line() is not None:
                    pass
                return
        elif verb == "QUIT":
            conn.reply(replies["QUIT"])
            return
        else:
            conn.reply(replies.get(verb, "500 unknown command"))


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--greeting", default="220 scripted ESMTP")
    parser.add_argument("--caps", default="8BITMIME,AUTH PLAIN LOGIN")
    parser.add_argument("--reply", action="append", default=[])
    parser.add_argument("--drip", type=float, default=0)
    args = parser.parse_args()
    replies = dict(DEFAULTS)
    for item in args.reply:
        verb, _, text = item.partition("=")
        replies[verb.upper()] = text

    serve(lambda sock: serve_client(Conversation(sock, args.record, args.drip), args, replies))


if __name__ == "__main__":
    main()
