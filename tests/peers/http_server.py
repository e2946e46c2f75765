#!/usr/bin/python3
"""HTTP server for the tests of the HTTP client. Writes <dir>/port once it listens; with --tls-cert
and --tls-key it speaks HTTPS. Every request line and header block is appended to <dir>/requests.log.

  /length            "hello" with Content-Length
  /big?n=N           N bytes (a repeating pattern) with Content-Length, written in small pieces
  /chunked           chunks "abc" and "de", then a trailer field "X-Trailer: done"
  /close             "closed body" without length, ended by closing the connection
  /headers           40 header fields and one of 8000 characters, then "ok"
  /cookie            sets the cookie id=42 for the path /shop
  /shop/... /other   echo the Cookie field of the request ("-" when none)
  /auth              needs Basic authorisation user "web" password "s3cret"; echoes the user id
  /redirect          302 to /length
  /echo (GET, POST)  the request line, the header fields and the body, exactly as received
  /upload (POST)     parses multipart/form-data and answers one line per part:
                     <name>|<file name or ->|<content type>|<sha256 of the content>|<length>
"""
import argparse
import base64
import email.parser
import email.policy
import hashlib
import os
import pathlib
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import QuietHandler, exit_with_parent, serve_http  # noqa: E402


class Handler(QuietHandler):
    def do_GET(self):
        self.log_request_block()
        path = self.path.split("?")[0]
        query = self.path.split("?")[1] if "?" in self.path else ""
        if path == "/length":
            self.reply(200, b"hello")
        elif path == "/big":
            n = int(query.split("=")[1])
            data = bytes((i * 7 + 3) % 251 for i in range(n))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            for i in range(0, n, 1000):
                self.wfile.write(data[i:i + 1000])
                self.wfile.flush()
                if i % 50000 == 0:
                    time.sleep(0.01)
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Trailer", "X-Trailer")
            self.end_headers()
            self.wfile.write(b"3;ext=1\r\nabc\r\n")
            self.wfile.flush()
            time.sleep(0.05)
            self.wfile.write(b"2\r\nde\r\n0\r\nX-Trailer: done\r\n\r\n")
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"closed ")
            self.wfile.flush()
            time.sleep(0.05)
            self.wfile.write(b"body")
            self.close_connection = True
        elif path == "/headers":
            headers = [(f"X-Field-{i}", "v" * 100) for i in range(40)]
            headers.append(("Content-Security-Policy", "x" * 8000))
            self.reply(200, b"ok", headers)
        elif path == "/cookie":
            self.reply(200, b"set", [("Set-Cookie", "id=42; path=/shop"), ("Set-Cookie", "tok=YWJj==; Path=/")])
        elif path.startswith("/shop") or path == "/other":
            self.reply(200, self.headers.get("Cookie", "-").encode())
        elif path == "/auth":
            auth = self.headers.get("Authorization", "")
            if auth.startswith("Basic ") and base64.b64decode(auth[6:]) == b"web:s3cret":
                self.reply(200, b"user web")
            else:
                self.reply(401, b"denied", [("WWW-Authenticate", 'Basic realm="test"')])
        elif path == "/redirect":
            self.reply(302, b"moved", [("Location", "/length")])
        elif path == "/echo":
            self.reply(200, self.requestline.encode() + b"\n" + bytes(self.headers))
        else:
            self.reply(404, b"not found")

    def do_POST(self):
        body = self.read_body()
        self.log_request_block(body)
        path = self.path.split("?")[0]
        if path == "/echo":
            self.reply(200, self.requestline.encode() + b"\n" + bytes(self.headers) + b"\n" + body)
        elif path == "/upload":
            ctype = self.headers.get("Content-Type", "")
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            lines = []
            if msg.is_multipart() and not msg.defects:
                for part in msg.iter_parts():
                    content = part.get_payload(decode=True) or b""
                    name = part.get_param("name", header="content-disposition")
                    filename = part.get_filename() or "-"
                    lines.append(f"{name}|{filename}|{part.get_content_type()}|"
                                 f"{hashlib.sha256(content).hexdigest()}|{len(content)}")
            else:
                lines.append("not multipart")
            self.reply(200, ("\n".join(lines) + "\n").encode())
        else:
            self.reply(404, b"not found")


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    root.mkdir(parents=True, exist_ok=True)
    serve_http(root, Handler, args.tls_cert, args.tls_key)


if __name__ == "__main__":
    main()
