#!/usr/bin/python3
"""The ordering platform's order gateway for the tests: HTTPS on 127.0.0.1 (--tls-cert, --tls-key),
POST /cop-os/OrderGate and /cop-os/TestGate. Writes <dir>/port once it listens.

Every request is kept whole as <dir>/requests/<n> (request line, header block, empty line, body), n
counting from 1. The reply is chosen by the order id in the body, <order_id>ID</order_id>:
  <dir>/replies/<ID>  its bytes as the body (Content-Type text/xml; charset=utf-8); a file holding
                      "!close" ends the connection without any reply
  no such file        '<msg id="0">Bestellung angenommen</msg>'
"""
import argparse
import os
import pathlib
import re
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import exit_with_parent, publish_port  # noqa: E402

ACCEPTED = b'<msg id="0">Bestellung angenommen</msg>'


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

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
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n) if n else b""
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
        self.reply(200, reply)

    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--tls-cert", required=True)
    ap.add_argument("--tls-key", required=True)
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    root.mkdir(parents=True, exist_ok=True)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    server.count = 0
    server.lock = threading.Lock()
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.tls_cert, args.tls_key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    publish_port(root, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
