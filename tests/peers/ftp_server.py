#!/usr/bin/python3
"""FTP server for the tests of the FTP client (pyftpdlib).

Serves <dir>/root to one user and writes <dir>/port once it listens. The folder "readonly" below
the root (created when missing) may be listed and read but not written. Every command the server
gets is appended to <dir>/commands.log, the password of PASS masked. Each --extra-name is added to
the listings of the folder "hostile" without being a file there, as a hostile server would list it.
Each --perm FOLDER=PERMS gives a folder below the root (created when missing) pyftpdlib's permission
letters, so that a test can refuse uploads there.
A file named "endless.bin" is sent as data without end, one named "trickle.bin" as one byte every
50 ms without end, whatever the file holds, as a hostile server would send them.
Exits with 3 and a line on standard error when pyftpdlib is not installed.
"""
import argparse
import os
import pathlib
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_common import exit_with_parent, publish_port  # noqa: E402

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    print("pyftpdlib is missing (Debian package python3-pyftpdlib)", file=sys.stderr)
    sys.exit(3)


class EndlessFile:
    """A file without end: 64 KiB blocks, or (trickle) one byte every 50 ms. It has no fileno, so
    pyftpdlib sends it with plain sends."""

    def __init__(self, name, trickle):
        self.name = name
        self.trickle = trickle
        self.closed = False

    def read(self, size=-1):
        if self.trickle:
            time.sleep(0.05)
            return b"t"
        return b"e" * (size if size and size > 0 else 65536)

    def seek(self, *args):
        pass

    def tell(self):
        return 0

    def close(self):
        self.closed = True


def main():
    exit_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--extra-name", action="append", default=[])
    ap.add_argument("--perm", action="append", default=[])
    args = ap.parse_args()

    base = pathlib.Path(args.dir)
    root = base / "root"
    (root / "readonly").mkdir(parents=True, exist_ok=True)
    log_path = base / "commands.log"

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, str(root), perm="elradfmwMT")
    authorizer.override_perm(args.user, str(root / "readonly"), perm="elr", recursive=True)
    for rule in args.perm:
        folder, perms = rule.split("=", 1)
        (root / folder).mkdir(parents=True, exist_ok=True)
        authorizer.override_perm(args.user, str(root / folder), perm=perms, recursive=True)

    class Filesystem(AbstractedFS):
        def listdir(self, path):
            names = super().listdir(path)
            if os.path.realpath(path) == os.path.realpath(os.path.join(self.root, "hostile")):
                names = names + args.extra_name
            return names

        def open(self, filename, mode):
            name = os.path.basename(filename)
            if name in ("endless.bin", "trickle.bin") and "r" in mode:
                return EndlessFile(filename, name == "trickle.bin")
            return super().open(filename, mode)

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            shown = "PASS ***" if cmd == "PASS" else line
            with open(log_path, "a", encoding="utf-8", errors="replace") as f:
                f.write(shown + "\n")
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = Filesystem
    Handler.auth_failed_timeout = 0  # a wrong password is answered at once
    server = FTPServer(("127.0.0.1", 0), Handler)
    publish_port(base, server.address[1])
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
