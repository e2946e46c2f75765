"""What every test server here does: end with the test that started it, and publish its port."""
import os
import pathlib
import threading
import time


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
