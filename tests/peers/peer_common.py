"""What every test server here does: end with the test that started it, and publish its port; and the
plumbing the HTTP servers share."""
import os
import pathlib
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def exit_with_parent():
    """Ends this server when the test that started it is gone, even after a crash of the test."""
    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def publish_port(root: pathlib.Path, port: int):
    """Writes <root>/port in one step, so that a test polling for it never reads half a number."""
    tmp = root / "port.tmp"
    tmp.write_text(str(port))
    os.replace(tmp, root / "port")


class QuietHandler(BaseHTTPRequestHandler):
    """HTTP/1.1 without an access log on standard error. A subclass may set content_type for its
    replies."""

    protocol_version = "HTTP/1.1"
    content_type = None

    def log_message(self, fmt, *args):
        pass

    def log_request_block(self, body=b""):
        """Appends the request line, the header block and the body to <root>/requests.log."""
        with open(self.server.root / "requests.log", "ab") as f:
            f.write(self.requestline.encode("latin-1") + b"\n")
            f.write(bytes(self.headers))
            f.write(body + b"\n---\n")

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(n) if n else b""

    def reply_endless(self, unit=b"<"):
        """A hostile server's answer: chunks of 64 KiB without end, until the client goes away."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"10000\r\n" + unit * (65536 // len(unit)) + b"\r\n"
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        if self.content_type:
            self.send_header("Content-Type", self.content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve_http(root: pathlib.Path, handler, tls_cert=None, tls_key=None, **attributes):
    """Serves on a free port of 127.0.0.1 (HTTPS with a certificate and key) until the end, the
    attributes (and root) set on the server for the handler; publishes the port in root."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.root = root
    for name, value in attributes.items():
        setattr(server, name, value)
    if tls_cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(tls_cert, tls_key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    publish_port(root, server.server_address[1])
    server.serve_forever()
