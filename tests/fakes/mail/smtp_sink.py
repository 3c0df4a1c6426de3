#!/usr/bin/python3
"""An SMTP sink for tests: STARTTLS-only, implicit-TLS and plain ports on 127.0.0.1, one account that may log in.

Prints one JSON line {"ready": {"starttls": p, "tls": p, "plain": p}} once listening, then one JSON line per
message: port, envelope sender and recipients, the log-in name used (never the password), and the bytes
(base64). Stops when its standard input closes.
"""
import argparse
import base64
import json
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True)
    a = ap.parse_args()
    with open(a.password_file, encoding="utf-8") as f:
        password = f.read()

    def auth(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login.decode() == a.user and data.password.decode() == password
        if ok:
            session.kelvra_login = a.user
        return AuthResult(success=ok, handled=False)

    class Handler:
        def __init__(self, name):
            self.name = name

        async def handle_DATA(self, server, session, envelope):
            line = {
                "port": self.name,
                "from": envelope.mail_from,
                "rcpt": list(envelope.rcpt_tos),
                "auth": getattr(session, "kelvra_login", None),
                "bytes": base64.b64encode(envelope.original_content or envelope.content).decode(),
            }
            print(json.dumps(line), flush=True)
            return "250 OK"

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(a.cert, a.key)
    common = dict(hostname="127.0.0.1", authenticator=auth, decode_data=False, server_hostname="sink.example.test")
    # A free port can be taken by a test beside us before we bind it: pick them afresh and try again.
    for attempt in range(10):
        ports = {"starttls": free_port(), "tls": free_port(), "plain": free_port()}
        controllers = [
            Controller(Handler("starttls"), port=ports["starttls"], tls_context=ctx, require_starttls=True,
                       auth_require_tls=True, **common),
            Controller(Handler("tls"), port=ports["tls"], ssl_context=ctx, auth_require_tls=False, **common),
            Controller(Handler("plain"), port=ports["plain"], auth_require_tls=False, **common),
        ]
        started = []
        try:
            for c in controllers:
                c.start()
                started.append(c)
            break
        except Exception:
            for c in started:
                c.stop()
            if attempt == 9:
                raise
    print(json.dumps({"ready": ports}), flush=True)
    sys.stdin.read()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
