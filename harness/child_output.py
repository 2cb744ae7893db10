"""Reading what a program started by a Python test or benchmark writes, with a deadline on every wait."""

import os
import re
import select
import threading
import time


def drain(stream):
    """Reads what a program still writes, so that it never blocks on a full pipe."""
    threading.Thread(target=lambda: all(iter(lambda: os.read(stream.fileno(), 4096), b"")), daemon=True).start()


def wait_for_output(stream, pattern, seconds):
    """Reads the (unbuffered) stream until what came matches pattern; returns the match or None."""
    seen = ""
    deadline = time.monotonic() + seconds
    while True:
        found = re.search(pattern, seen)
        if found:
            return found
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        seen += chunk.decode(errors="replace")


def wait_for_line(stream, text, seconds):
    """Reads lines of a text stream until one holds text; returns what was read."""
    seen = ""
    deadline = time.monotonic() + seconds
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        line = stream.readline()
        if not line:
            break
        seen += line
    return seen


def end_programs(processes):
    """Ends every program a test started that still runs, waits for it and closes its pipes."""
    for process in processes:
        if process.poll() is None:
            process.kill()
        process.wait(timeout=60)
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream is not None:
                stream.close()
