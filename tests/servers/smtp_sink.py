#!/usr/bin/python3
"""A real SMTP server for the tests: aiosmtpd on 127.0.0.1, on a port the system picks.

usage: smtp_sink.py RECORD [--tls DIR] [--auth USER:PASSWORD]

Prints "ready PORT" once it listens. Every mail it accepts is appended to RECORD as the lines
"from: ", "to: " (recipients joined by ","), "options: " (of MAIL FROM, joined by " "),
"tls: yes|no", "login: USER MECHANISM" (or "-"), "data: N", then the N bytes of the content as
received after the transparent dots came off, then a newline.
--tls DIR offers STARTTLS with a certificate for 127.0.0.1 and localhost that it makes with
openssl into DIR/cert.pem (the tests trust that file). --auth offers AUTH PLAIN and LOGIN over
TLS and takes only that user and password.
"""
import argparse
import asyncio

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
from loopback import die_with_parent
from testcert import make_tls_context


class Recorder:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        auth = session.auth_data if isinstance(session.auth_data, LoginPassword) else None
        login = auth.login.decode("latin-1") + " " + session.mechanism if auth else "-"
        lines = [
            "from: " + envelope.mail_from,
            "to: " + ",".join(envelope.rcpt_tos),
            "options: " + " ".join(envelope.mail_options),
            "tls: " + ("yes" if session.ssl is not None else "no"),
            "login: " + login,
            "data: %d" % len(envelope.original_content),
        ]
        with open(self.path, "ab") as record:
            record.write("\n".join(lines).encode("latin-1") + b"\n" + envelope.original_content + b"\n")
        return "250 OK"


def make_authenticator(user_password):
    user, _, password = user_password.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        if ok:
            session.mechanism = mechanism
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    return authenticate


async def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--tls")
    parser.add_argument("--auth")
    args = parser.parse_args()
    handler = Recorder(args.record)
    context = make_tls_context(args.tls) if args.tls else None
    authenticator = make_authenticator(args.auth) if args.auth else None
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink", tls_context=context, authenticator=authenticator, loop=loop),
        "127.0.0.1", 0)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
