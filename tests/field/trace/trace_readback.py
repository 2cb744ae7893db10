#!/usr/bin/python3
"""The trace capture across processes, and its log read back by python-can.

Starts kovrane-trace, runs a board-path session of KOVRANE.dll with the
monitor switch on in another process, stops the capture with a "quit" line,
and checks the printed lines (with the writer's process id) and the log that
python-can reads. A second capture started while the first runs must say that
the buffer is held.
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from child_output import wait_for_line  # noqa: E402

COUNT = 40


def sent_data(i):
    return bytes((i + b) & 0xFF for b in range(i % 9))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--trace", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()

    env = dict(os.environ, KOVRANE_SIM_BUS="kovrane-trace-%d" % os.getpid())
    failures = []
    with tempfile.TemporaryDirectory() as work:
        capture = subprocess.Popen(
            [args.wine_run, args.trace, "-o", "trace.log", "--duration", "120000"],
            cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            seen = wait_for_line(capture.stderr, "listening", 30)
            if "listening" not in seen:
                print("the capture did not start:", seen, file=sys.stderr)
                return 1
            second = subprocess.run([args.wine_run, args.trace, "--ignore-stdin", "--duration", "1000"],
                                    cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=60)
            if (second.returncode != 1 or "another debugger-output viewer holds the buffer" not in second.stderr
                    or "(kovrane-trace.exe)" not in second.stderr):
                failures.append("a second capture did not report the held buffer: %d %r"
                                % (second.returncode, second.stderr))
            writer = subprocess.run([args.wine_run, args.writer, args.sim, str(COUNT)], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            if writer.returncode != 0:
                failures.append("the writer failed with %d: %s" % (writer.returncode, writer.stderr))
            pid = re.search(r"pid (\d+)", writer.stdout)
            time.sleep(1)  # the last lines reach the capture
            capture.stdin.write("quit\n")
            capture.stdin.flush()
            output, summary = capture.communicate(timeout=60)
        finally:
            if capture.poll() is None:
                capture.kill()
        if capture.returncode != 0:
            failures.append("the capture ended with %d" % capture.returncode)
        if pid is None:
            failures.append("the writer did not print its process id: %r" % writer.stdout)
            pid_text = "?"
        else:
            pid_text = pid.group(1)
        mine = [line for line in output.splitlines() if line.startswith("[%s] " % pid_text)]
        sends = [line for line in mine if "CANOpen DSP302 Send    : (" in line]
        waits = [line for line in mine if "CANOpen DSP302 Receive 1: (" in line or "CANOpen DSP302 Receive 2: (" in line]
        if len(sends) != COUNT or len(waits) != 2:
            failures.append("%d send and %d wait lines of process %s, want %d and 2:\n%s"
                            % (len(sends), len(waits), pid_text, COUNT, output))
        if "quit command" not in summary or "trace lines from" not in summary or "no trace line" in summary:
            failures.append("unexpected summary: %r" % summary)

        messages = [m for m in can.CanutilsLogReader(os.path.join(work, "trace.log"))]
        if len(messages) < COUNT:
            failures.append("%d frames in the log, %d sent" % (len(messages), COUNT))
        # Other processes of the prefix may trace too: the writer's frames are
        # the run of COUNT frames with its data.
        wanted = [sent_data(i) for i in range(COUNT)]
        got = [bytes(m.data) for m in messages if not m.is_rx]
        found = any(got[k:k + COUNT] == wanted for k in range(0, max(1, len(got) - COUNT + 1)))
        if not found:
            failures.append("the log does not hold the frames sent: %r" % got[:COUNT])
        # The trace carries no identifier: the log marks every frame with one
        # that no CANopen object has, never 000 (NMT).
        if any((m.arbitration_id, m.is_extended_id, m.channel) != (0x1FFFFFFF, True, "can0") for m in messages):
            failures.append("a frame other than extended 1FFFFFFF on can0")

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("%d traced frames captured from process %s and read back" % (COUNT, pid_text))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
