#!/usr/bin/python3
"""Address-echo page for the service's tests. Usage: address_server.py <dir>

Writes <dir>/port once it listens. GET /ip-adresse.php answers the bytes of <dir>/address (with
Content-Length), or 404 when that file is missing. Each request's User-Agent is appended to
<dir>/agents.log.
"""
import pathlib
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = pathlib.Path(sys.argv[1])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        with open(ROOT / "agents.log", "a") as f:
            f.write((self.headers.get("User-Agent") or "-") + "\n")
        address = ROOT / "address"
        if self.path != "/ip-adresse.php" or not address.exists():
            body = b"<html>not found</html>"
            self.send_response(404)
        else:
            body = address.read_bytes()
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
tmp = ROOT / "port.tmp"
tmp.write_text(str(server.server_address[1]))
tmp.rename(ROOT / "port")
server.serve_forever()
