#!/usr/bin/python3
"""A real FTP server for the tests and benchmarks: pyftpdlib on 127.0.0.1, on a port the system picks.

usage: ftp_server.py ROOT USER PASSWORD [PORT]

Prints "ready PORT" once it listens. USER logs on with PASSWORD and may do everything inside ROOT.
PORT, when given, is the port to listen on (a server started again where one was stopped).
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0  # a wrong password is answered at once
    server = FTPServer(("127.0.0.1", port), handler)
    print("ready", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
