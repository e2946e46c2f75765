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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import QuietHandler, exit_with_parent, serve_http  # noqa: E402


class Handler(QuietHandler):
    content_type = "text/html; charset=ISO-8859-1"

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
        body = self.read_body()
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
    serve_http(root, Handler)


if __name__ == "__main__":
    main()
