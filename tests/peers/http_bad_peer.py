#!/usr/bin/python3
"""A server that misbehaves, for the failure tests of the SMTP, POP3 and HTTP clients. Writes
<dir>/port once it listens and serves every connection with the chosen --mode:

  garbage        sends bytes that are no protocol at all, then closes
  close-mid      starts a proper reply (an SMTP greeting of several lines, or HTTP headers with a
                 Content-Length of 1000) and closes in the middle of it
  endless        sends one line that never ends, until the client goes away
  silent         accepts and never answers
  smtp-4xx-greet answers the connection with "421" (service not available)
  chunk-cut      HTTP: a chunked reply whose second chunk is cut by the connection end
  http-header-flood  HTTP: a status line, then header lines without end
  huge-length    HTTP: a Content-Length of 10^15, a few bytes, then the end
  huge-chunk     HTTP: a chunk announced with 10^15 bytes, a few bytes, then the end
  smtp-endless-continuation  SMTP: a greeting of "220-" lines without end
  smtp-trickle-continuation  SMTP: a greeting of valid "220-" lines without end, one byte every 20 ms
  pop3-trickle-greeting  POP3: a greeting "+OK " that never ends its line, one byte every 20 ms
  smtp-trickle-after-hello  SMTP: greets and answers EHLO, then answers the next command with valid
                 "250-" lines without end, one byte every 20 ms
  stream-length  HTTP: a Content-Length of 10^11, then data without end
  stream-chunked HTTP: chunks of 64 KiB without end
  stream-to-close  HTTP: neither length nor chunks, data without end
                 (each stream- mode appends "<mode> <bytes sent>" to <dir>/sent.log when its
                 connection ends)
  trickle-body   HTTP: a Content-Length of 1000, then one byte every 50 ms
  trickle-headers  HTTP: a status line, then one header line, one byte every 50 ms, never ended
  tls-trickle    HTTPS (--tls-cert, --tls-key): a proper handshake, then the reply as one TLS
                 record sent one byte every 50 ms, so that no record is ever complete in time
  record         HTTP: appends what each connection sent to <dir>/received and answers 200 "ok"
  smtp-long-greeting  SMTP: a greeting of one line of 100,000 characters
  pop3-long-greeting  POP3: the same with "+OK "
  smtp-301-lines SMTP: a greeting of 301 lines
  smtp-slow-data SMTP: takes every command, then reads the message's data slowly (8 KiB every 50 ms)
                 and accepts it with "250"
  smtp-silent-after-data  SMTP: the same, reading the data at once and never answering after it

Every connection accepted adds a line to <dir>/connections.
"""
import argparse
import os
import pathlib
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import exit_with_parent, publish_port  # noqa: E402


def serve_tls_trickle(conn, cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_side=True)
    conn.settimeout(5)

    def pump():
        out = outgoing.read()
        if out:
            conn.sendall(out)
        data = conn.recv(65536)
        if not data:
            raise OSError("closed")
        incoming.write(data)

    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            pump()
    request = b""
    while b"\r\n\r\n" not in request:
        try:
            request += tls.read(65536)
        except ssl.SSLWantReadError:
            pump()
    conn.sendall(outgoing.read())
    tls.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"x" * 1000)
    for byte in outgoing.read():
        conn.sendall(bytes([byte]))
        time.sleep(0.05)


def serve_smtp_data(conn, slow):
    buffered = b""

    def read_line():
        nonlocal buffered
        while b"\n" not in buffered:
            piece = conn.recv(4096)
            if not piece:
                raise OSError("closed")
            buffered += piece
        text, _, buffered = buffered.partition(b"\n")
        return text.strip().upper()

    conn.sendall(b"220 peer.test ready\r\n")
    while True:
        command = read_line()
        if command == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        if command != b"DATA":
            conn.sendall(b"250 ok\r\n")
            continue
        conn.sendall(b"354 go ahead\r\n")
        while not buffered.endswith(b"\r\n.\r\n"):
            if slow:
                time.sleep(0.05)
            piece = conn.recv(8192 if slow else 65536)
            if not piece:
                raise OSError("closed")
            buffered += piece
        buffered = b""
        if not slow:
            time.sleep(60)
        conn.sendall(b"250 accepted\r\n")


def serve(conn, mode, root, tls=None):
    try:
        if mode == "tls-trickle":
            serve_tls_trickle(conn, *tls)
        elif mode in ("http-header-flood", "chunk-cut", "close-mid", "huge-length", "huge-chunk") or \
                mode.startswith(("stream-", "trickle-")):
            conn.settimeout(5)
            try:
                conn.recv(65536)
            except OSError:
                pass
        if mode in ("smtp-slow-data", "smtp-silent-after-data"):
            serve_smtp_data(conn, mode == "smtp-slow-data")
        elif mode in ("smtp-long-greeting", "pop3-long-greeting"):
            conn.sendall((b"220 " if mode.startswith("smtp") else b"+OK ") + b"x" * 100000 + b"\r\n")
            time.sleep(60)
        elif mode == "smtp-301-lines":
            conn.sendall(b"220-peer.test greeting\r\n" * 300 + b"220 peer.test ready\r\n")
            time.sleep(60)
        elif mode == "garbage":
            conn.sendall(b"\x00\xff\x13garbage \x7f\x80 no protocol here\r\nmore garbage\r\n")
        elif mode == "close-mid":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"x" * 400)
        elif mode == "smtp-close-mid":
            conn.sendall(b"220-peer.test first line\r\n220-second line\r\n")
        elif mode == "endless":
            while True:
                conn.sendall(b"2" * 65536)
        elif mode == "silent":
            time.sleep(60)
        elif mode == "smtp-4xx-greet":
            conn.sendall(b"421 4.3.2 service not available\r\n")
            time.sleep(1)
        elif mode == "chunk-cut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10\r\nonly-part")
        elif mode == "huge-length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nabc")
        elif mode == "huge-chunk":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n38D7EA4C68000\r\nabc")
        elif mode.startswith("stream-"):
            head = {
                "stream-length": b"Content-Length: 100000000000\r\n",
                "stream-chunked": b"Transfer-Encoding: chunked\r\n",
                "stream-to-close": b"",
            }[mode]
            conn.sendall(b"HTTP/1.1 200 OK\r\n" + head + b"\r\n")
            block = b"s" * 65536
            if mode == "stream-chunked":
                block = b"10000\r\n" + block + b"\r\n"
            sent = 0
            try:
                while True:
                    conn.sendall(block)
                    sent += len(block)
            finally:
                with open(root / "sent.log", "a") as f:
                    f.write("%s %d\n" % (mode, sent))
        elif mode.startswith("trickle-"):
            if mode == "trickle-body":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
            while True:
                conn.sendall(b"t")
                time.sleep(0.05)
        elif mode in ("smtp-trickle-continuation", "pop3-trickle-greeting", "smtp-trickle-after-hello"):
            text = b"220-peer.test still greeting\r\n" if mode.startswith("smtp") else b"+OK " + b"." * 400
            if mode == "smtp-trickle-after-hello":
                conn.sendall(b"220 peer.test ready\r\n")
                commands = conn.makefile("rb")
                commands.readline()
                conn.sendall(b"250 peer.test\r\n")
                commands.readline()
                text = b"250-peer.test still answering\r\n"
            while True:
                for byte in text:
                    conn.sendall(bytes([byte]))
                    time.sleep(0.02)
        elif mode == "smtp-endless-continuation":
            while True:
                conn.sendall(b"220-peer.test still greeting\r\n" * 512)
        elif mode == "record":
            conn.settimeout(2)
            data = b""
            while b"\r\n\r\n" not in data:
                piece = conn.recv(65536)
                if not piece:
                    break
                data += piece
            with open(root / "received", "ab") as f:
                f.write(data)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        elif mode == "http-header-flood":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            i = 0
            while True:
                conn.sendall(b"X-Flood-%d: %s\r\n" % (i, b"y" * 200))
                i += 1
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--mode", required=True)
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    args = ap.parse_args()
    root = pathlib.Path(args.dir)
    root.mkdir(parents=True, exist_ok=True)
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    publish_port(root, s.getsockname()[1])
    while True:
        conn, _ = s.accept()
        # Counted before anything is sent, so that a client that read the greeting was counted.
        with open(root / "connections", "a") as f:
            f.write("1\n")
        threading.Thread(target=serve, args=(conn, args.mode, root, (args.tls_cert, args.tls_key)),
                         daemon=True).start()


if __name__ == "__main__":
    main()
