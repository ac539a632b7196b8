#!/usr/bin/python3
"""The far end for the per-service socket window: sends a text, records what comes back.

usage: socket_peer.py RECORD [--send TEXT] [--scramble START]

Prints "ready PORT" once it listens on 127.0.0.1 (a port the system picks); serves one client at
a time. To each it sends TEXT (escapes such as \\n written out), then appends everything it
receives to RECORD until the client closes. With --scramble both directions are scrambled the way
the window expects, from the running value START.
"""
import argparse

from loopback import die_with_parent, serve


def swap(value):
    return ((value << 4) | (value >> 4)) & 0xFF


def scramble_for_window(data, start):
    # The window takes each byte with its halves swapped into its running value and keeps that.
    out, previous = bytearray(), start
    for byte in data:
        out.append(swap(byte ^ previous))
        previous = byte
    return bytes(out)


def unscramble_from_window(data, start):
    # The window sends its running value, halves swapped, after taking each byte into it.
    out, previous = bytearray(), start
    for byte in data:
        running = swap(byte)
        out.append(running ^ previous)
        previous = running
    return bytes(out)


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--send", default="")
    parser.add_argument("--scramble", type=int)
    args = parser.parse_args()
    text = args.send.encode("latin-1").decode("unicode_escape").encode("latin-1")
    if args.scramble is not None:
        text = scramble_for_window(text, args.scramble)

    def exchange(sock):
        sock.sendall(text)
        received = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return
            received += chunk
            with open(args.record, "wb") as record:
                record.write(received if args.scramble is None else unscramble_from_window(received, args.scramble))

    serve(exchange)


if __name__ == "__main__":
    main()
