#!/usr/bin/python3
"""SMTP server for the tests of the mail clients (aiosmtpd).

Writes <dir>/port once it listens. Every accepted message is stored as <dir>/mail/NNNN.eml with
<dir>/mail/NNNN.json (sender, recipients, whether it came over TLS and after AUTH). Every command
the server gets is appended to <dir>/commands.log (the AUTH data itself is not logged).
"""
import argparse
import asyncio
import json
import os
import pathlib
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import exit_with_parent, publish_port  # noqa: E402


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--exclude-auth", action="append", default=[])
    ap.add_argument("--refuse", action="append", default=[], help="RCPT answered 550")
    ap.add_argument("--tempfail", action="append", default=[], help="RCPT answered 450")
    ap.add_argument("--tempfail-data", action="store_true", help="message end answered 451")
    ap.add_argument("--no-ehlo", action="store_true", help="EHLO answered 500")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--discard", action="store_true", help="accept messages without storing them (benchmarks)")
    args = ap.parse_args()

    root = pathlib.Path(args.dir)
    maildir = root / "mail"
    maildir.mkdir(parents=True, exist_ok=True)
    log_path = root / "commands.log"

    def log(line):
        if args.discard:
            return
        with open(log_path, "a", encoding="utf-8", errors="replace") as f:
            f.write(line + "\n")

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in args.refuse:
                return "550 5.1.1 recipient refused"
            if address in args.tempfail:
                return "450 4.2.0 mailbox busy, try later"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if args.tempfail_data:
                return "451 4.3.0 local problem, try later"
            if args.discard:
                return "250 OK"
            n = len(list(maildir.glob("*.eml"))) + 1
            (maildir / f"{n:04d}.eml").write_bytes(envelope.original_content)
            meta = {
                "from": envelope.mail_from,
                "to": envelope.rcpt_tos,
                "tls": session.ssl is not None,
                "auth": bool(session.authenticated),
            }
            (maildir / f"{n:04d}.json").write_text(json.dumps(meta))
            return "250 OK stored"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and args.user is not None
              and auth_data.login == args.user.encode() and auth_data.password == args.password.encode())
        log(f"AUTH-RESULT {mechanism} {'OK' if ok else 'FAILED'}")
        return AuthResult(success=ok, handled=False)

    class LoggingSMTP(SMTP):
        async def smtp_EHLO(self, arg):
            log(f"EHLO {arg}")
            if args.no_ehlo:
                await self.push("500 5.5.1 command unrecognized")
                return
            await super().smtp_EHLO(arg)

        async def smtp_HELO(self, arg):
            log(f"HELO {arg}")
            await super().smtp_HELO(arg)

        async def smtp_STARTTLS(self, arg):
            log("STARTTLS")
            await super().smtp_STARTTLS(arg)

        async def smtp_AUTH(self, arg):
            log("AUTH " + (arg.split(" ")[0] if arg else ""))
            await super().smtp_AUTH(arg)

        async def smtp_MAIL(self, arg):
            log(f"MAIL {arg}")
            await super().smtp_MAIL(arg)

        async def smtp_RCPT(self, arg):
            log(f"RCPT {arg}")
            await super().smtp_RCPT(arg)

        async def smtp_RSET(self, arg):
            log("RSET")
            await super().smtp_RSET(arg)

        async def smtp_DATA(self, arg):
            log("DATA")
            await super().smtp_DATA(arg)

        async def smtp_QUIT(self, arg):
            log("QUIT")
            await super().smtp_QUIT(arg)

    tls_context = None
    if args.tls_cert:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.tls_cert, args.tls_key)

    kwargs = dict(hostname="peer.test", tls_context=tls_context, auth_require_tls=tls_context is not None,
                  auth_exclude_mechanism=args.exclude_auth)
    if args.user is not None:
        kwargs.update(auth_required=True, authenticator=authenticator)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: LoggingSMTP(Handler(), **kwargs), "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    publish_port(root, port)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
