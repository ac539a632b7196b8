"""What the scripted test servers share: a listener on loopback and a recorded conversation."""
import os
import socket
import threading
import time


def die_with_parent():
    """Ends this server once the test that started it is gone, even when the test crashed: an
    orphaned server would hold the test runner's output open and stall it."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


class Conversation:
    """One client's connection: its lines, every byte recorded before it is answered, and replies."""

    def __init__(self, sock, record, drip=0):
        self.sock = sock
        self.record = record
        self.buffer = b""
        self.drip = drip

    def line(self):
        """The next line without its CR LF, or None once the client closed."""
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            with open(self.record, "ab") as record:
                record.write(chunk)
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.rstrip(b"\r")

    def send(self, data):
        """Sends data at once, or with drip set, one byte at a time, drip seconds apart."""
        if not self.drip:
            self.sock.sendall(data)
            return
        for i in range(len(data)):
            if i:
                time.sleep(self.drip)
            self.sock.sendall(data[i:i + 1])

    def reply(self, text):
        """Sends text with CR LF after each of its lines; "none" sends nothing at all."""
        if text != "none":
            self.send(text.replace("\n", "\r\n").encode("latin-1") + b"\r\n")


def serve(handle):
    """Listens on 127.0.0.1 (a port the system picks), prints "ready PORT", then hands each
    client's socket to handle, one client at a time, for ever."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("ready", listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        with sock:
            try:
                handle(sock)
            except OSError:
                pass
