#!/usr/bin/python3
"""HTTP download server for the price-list tests. Serves the files below <dir>/www and writes
<dir>/port once it listens. Every request line, with "auth <user>" or "auth -", is appended to
<dir>/requests.log.

  Paths below /downloads/br/ need Basic authorisation with --user and --password (401 otherwise).
  The query is not part of the file name. When files <path>.1, <path>.2 ... exist, a request gets the
  lowest-numbered one, which is then removed: a page that changes from one request to the next.
  A file holding just "!endless" is answered with chunks of 64 KiB without end, as a hostile server
  would.
"""
import argparse
import base64
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import QuietHandler, exit_with_parent, serve_http  # noqa: E402


class Handler(QuietHandler):
    def do_GET(self):
        auth = self.headers.get("Authorization", "")
        user = "-"
        if auth.startswith("Basic "):
            user = base64.b64decode(auth[6:]).decode("latin-1")
        with open(self.server.root / "requests.log", "a", encoding="latin-1") as f:
            f.write(f"{self.requestline} auth {user} agent {self.headers.get('User-Agent', '-')}\n")
        path = self.path.split("?")[0]
        if path.startswith("/downloads/br/") and user != self.server.credentials:
            self.reply(401, b"denied")
            return
        www = (self.server.root / "www").resolve()
        target = (www / path.lstrip("/")).resolve()
        if www not in target.parents:
            self.reply(404, b"not found")
            return
        steps = sorted((p for p in target.parent.glob(target.name + ".*") if p.suffix[1:].isdigit()),
                       key=lambda p: int(p.suffix[1:]))
        if steps:
            body = steps[0].read_bytes()
            steps[0].unlink()
            self.reply(200, body)
        elif target.is_file() and target.read_bytes() == b"!endless":
            self.reply_endless(b"<td>")
        elif target.is_file():
            self.reply(200, target.read_bytes())
        else:
            self.reply(404, b"not found")




def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    (root / "www").mkdir(parents=True, exist_ok=True)
    serve_http(root, Handler, credentials=f"{args.user}:{args.password}")


if __name__ == "__main__":
    main()
