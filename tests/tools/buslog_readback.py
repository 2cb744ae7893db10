#!/usr/bin/python3
"""The bus logger's file read back by python-can's candump log reader.

Starts kovrane-buslog on a bus of its own, sends known frames from another
process, and compares what python-can reads from the log with what was sent.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import can

# The harness shared with the other tests and the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness"))
from child_output import wait_for_line  # noqa: E402

# (identifier, data) as sent; identifiers above 7FF are extended.
FRAMES = [
    (0x123, bytes([0x11, 0x22, 0x33])),
    (0x7FF, b""),
    (0x000, bytes(range(1, 9))),
    (0x800, bytes([0xFF])),
    (0x12345678, bytes([0xDE, 0xAD, 0xBE, 0xEF])),
    (0x1FFFFFFF, bytes([0x0A] * 8)),
]

LINE = re.compile(r"^\(\d+\.\d{6}\) can0 ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]{2})*$")


def text_of(frame):
    ident, data = frame
    return ("%08X" if ident > 0x7FF else "%03X") % ident + "#" + data.hex().upper()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--buslog", required=True)
    parser.add_argument("--sender", required=True)
    args = parser.parse_args()

    env = dict(os.environ, KOVRANE_SIM_BUS="kovrane-buslog-%d" % os.getpid())
    with tempfile.TemporaryDirectory() as work:
        started = time.time()
        logger = subprocess.Popen(
            [args.wine_run, args.buslog, "--output", "bus.log", "--count", str(len(FRAMES)),
             "--duration", "60000", "--ignore-stdin"],
            cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        try:
            seen = wait_for_line(logger.stderr, "logging bus", 30)
            if "logging bus" not in seen:
                print("the bus logger did not start:", seen, file=sys.stderr)
                return 1
            sent = subprocess.run([args.wine_run, args.sender] + [text_of(f) for f in FRAMES],
                                  cwd=work, env=env, stdin=subprocess.DEVNULL, timeout=60)
            if sent.returncode != 0:
                print("the sender failed with", sent.returncode, file=sys.stderr)
                return 1
            logger.wait(timeout=60)
            summary = logger.stderr.read()
        finally:
            if logger.poll() is None:
                logger.kill()
        ended = time.time()

        failures = []
        if logger.returncode != 0:
            failures.append("the bus logger ended with %d" % logger.returncode)
        if "%d frames logged, 0 lost" % len(FRAMES) not in summary:
            failures.append("unexpected summary: %r" % summary)

        with open(os.path.join(work, "bus.log")) as log:
            lines = log.read().splitlines()
        for line in lines:
            if not LINE.match(line):
                failures.append("not a candump log line: %r" % line)

        messages = list(can.CanutilsLogReader(os.path.join(work, "bus.log")))
        if len(messages) != len(FRAMES):
            failures.append("%d frames in the log, %d sent" % (len(messages), len(FRAMES)))
        last = 0.0
        for message, (ident, data) in zip(messages, FRAMES):
            want = (ident, ident > 0x7FF, data, "can0")
            got = (message.arbitration_id, message.is_extended_id, bytes(message.data), message.channel)
            if got != want:
                failures.append("logged %r, sent %r" % (got, want))
            if not started - 1 <= message.timestamp <= ended + 1 or message.timestamp < last:
                failures.append("time stamp %f out of order or outside the run" % message.timestamp)
            last = message.timestamp

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("%d frames logged and read back" % len(FRAMES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
