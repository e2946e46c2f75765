#!/usr/bin/python3
"""The ordering platform's order gateway for the tests: HTTPS on 127.0.0.1 (--tls-cert, --tls-key),
POST /cop-os/OrderGate and /cop-os/TestGate. Writes <dir>/port once it listens.

Every request is kept whole as <dir>/requests/<n> (request line, header block, empty line, body), n
counting from 1. The reply is chosen by the order id in the body, <order_id>ID</order_id>:
  <dir>/replies/<ID>  its bytes as the body (Content-Type text/xml; charset=utf-8); a file holding
                      "!close" ends the connection without any reply; "!endless" answers
                      with chunks of 64 KiB without end, until the client goes away
  no such file        '<msg id="0">Bestellung angenommen</msg>'
"""
import argparse
import os
import pathlib
import re
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import QuietHandler, exit_with_parent, serve_http  # noqa: E402

ACCEPTED = b'<msg id="0">Bestellung angenommen</msg>'


class Handler(QuietHandler):
    content_type = "text/xml; charset=utf-8"

    def keep(self, body):
        with self.server.lock:
            self.server.count += 1
            n = self.server.count
        folder = self.server.root / "requests"
        folder.mkdir(exist_ok=True)
        data = self.requestline.encode("latin-1") + b"\r\n" + bytes(self.headers) + body
        (folder / f"{n}.tmp").write_bytes(data)
        os.replace(folder / f"{n}.tmp", folder / str(n))

    def do_POST(self):
        body = self.read_body()
        self.keep(body)
        if self.path not in ("/cop-os/OrderGate", "/cop-os/TestGate"):
            self.reply(404, b"not found")
            return
        match = re.search(rb"<order_id>([^<]*)</order_id>", body)
        reply = ACCEPTED
        if match:
            name = match.group(1).decode("latin-1").strip()
            chosen = self.server.root / "replies" / name
            if re.fullmatch(r"[A-Za-z0-9_-]+", name) and chosen.exists():
                reply = chosen.read_bytes()
        if reply.strip() == b"!close":
            self.close_connection = True
            return
        if reply.strip() == b"!endless":
            self.reply_endless()
            return
        self.reply(200, reply)


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--tls-cert", required=True)
    ap.add_argument("--tls-key", required=True)
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    root.mkdir(parents=True, exist_ok=True)
    serve_http(root, Handler, args.tls_cert, args.tls_key, count=0, lock=threading.Lock())


if __name__ == "__main__":
    main()
