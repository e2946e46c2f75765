#!/usr/bin/python3
"""Web pages for the tests of the lookups: recorded answers of the carrier's tracking page and of a
currency page, as files in <dir>/pages. Writes <dir>/port once it listens; every request line, header
block and body is appended to <dir>/requests.log.

  POST /WebTracking/processInputRequest?...InquiryNumber1=<n>...  pages/track-<n>.html, else a page
                                                                   without any status
  GET  /content/home/                                              pages/currency.html
  anything else                                                    404
A page file whose name ends in ".500" is answered with status 500 instead.
"""
import argparse
import os
import pathlib
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import exit_with_parent, publish_port  # noqa: E402


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def log_request_block(self, body=b""):
        with open(self.server.root / "requests.log", "ab") as f:
            f.write(self.requestline.encode("latin-1") + b"\n")
            f.write(bytes(self.headers))
            f.write(body + b"\n---\n")

    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "text/html; charset=ISO-8859-1")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def page(self, name):
        pages = self.server.root / "pages"
        if (pages / (name + ".500")).exists():
            self.reply(500, b"server error")
        elif (pages / name).exists():
            self.reply(200, (pages / name).read_bytes())
        else:
            return False
        return True

    def do_GET(self):
        self.log_request_block()
        if self.path == "/content/home/" and self.page("currency.html"):
            return
        self.reply(404, b"not found")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n) if n else b""
        self.log_request_block(body)
        path, _, query = self.path.partition("?")
        if path != "/WebTracking/processInputRequest":
            self.reply(404, b"not found")
            return
        number = urllib.parse.parse_qs(query).get("InquiryNumber1", [""])[0]
        if not self.page("track-" + number + ".html"):
            self.reply(200, b"<html><body>Keine Angaben</body></html>")


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    (root / "pages").mkdir(parents=True, exist_ok=True)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    publish_port(root, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
