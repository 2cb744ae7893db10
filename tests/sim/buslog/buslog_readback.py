#!/usr/bin/python3
"""The bus logger's file read back by python-can's candump log reader, and
a candump log replayed onto the bus by the bus logger and logged again.

Starts kovrane-buslog on a bus of its own, sends known frames from another
process, and compares what python-can reads from the log with what was sent.
Then plays a log with broken lines onto the bus (kovrane-buslog --replay) and
compares what a second logger records: the frames, their order and gaps, the
filter, the loop and the speed, and the broken lines reported by number.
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

# A field capture with its gaps (0.2 s, 0.2 s, 0.2 s) and two broken lines.
REPLAY_LOG = """(1000.000000) can0 123#11
(1000.200000) can0 7FF#
this is not a log line
(1000.400000) can0 12345678#DEADBEEF
(1000.400000) can0 080#R

(1000.600000) can0 001#0102 T
"""
REPLAYED = [(0x123, b"\x11"), (0x7FF, b""), (0x12345678, bytes.fromhex("DEADBEEF")), (0x001, b"\x01\x02")]


def text_of(frame):
    ident, data = frame
    return ("%08X" if ident > 0x7FF else "%03X") % ident + "#" + data.hex().upper()


def start_logger(args, work, env, count, name):
    logger = subprocess.Popen(
        [args.wine_run, args.buslog, "--output", name, "--count", str(count), "--duration", "60000",
         "--ignore-stdin"],
        cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seen = wait_for_line(logger.stderr, "logging bus", 30)
    if "logging bus" not in seen:
        logger.kill()
        raise RuntimeError("the bus logger did not start: %r" % seen)
    return logger


def finish_logger(logger, failures, count):
    try:
        logger.wait(timeout=60)
    finally:
        if logger.poll() is None:
            logger.kill()
            logger.wait()
    summary = logger.stderr.read()
    if logger.returncode != 0 or "%d frames logged, 0 lost" % count not in summary:
        failures.append("the bus logger ended with %r: %r" % (logger.returncode, summary))


def check_readback(args, work, env, failures):
    started = time.time()
    logger = start_logger(args, work, env, len(FRAMES), "bus.log")
    sent = subprocess.run([args.wine_run, args.sender] + [text_of(f) for f in FRAMES],
                          cwd=work, env=env, stdin=subprocess.DEVNULL, timeout=60)
    if sent.returncode != 0:
        failures.append("the sender failed with %d" % sent.returncode)
    finish_logger(logger, failures, len(FRAMES))
    ended = time.time()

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


def replay(args, work, env, *options):
    return subprocess.run([args.wine_run, args.buslog, "--replay", "replay.log", "--ignore-stdin"] + list(options),
                          cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def check_replay(args, work, env, failures):
    with open(os.path.join(work, "replay.log"), "w") as log:
        log.write(REPLAY_LOG)

    # name, options, frames the second logger records, least and most gap
    # between consecutive frames (seconds) or None.
    cases = [
        ("as recorded", [], REPLAYED, (0.15, 0.6)),
        # Two filters, three passes, four times as fast: 0.6 s between the two.
        ("filtered, looped, faster", ["--filter", "123", "--filter", "1:7FF", "--loop", "3", "--speed", "4"],
         [REPLAYED[0], REPLAYED[3]] * 3, None),
    ]
    for name, options, expected, gaps in cases:
        logger = start_logger(args, work, env, len(expected), "replayed.log")
        played = replay(args, work, env, *options)
        finish_logger(logger, failures, len(expected))
        if played.returncode != 0 or "%d frames replayed" % len(expected) not in played.stderr:
            failures.append("%s: the replay ended with %d: %r" % (name, played.returncode, played.stderr))
        for number, reason in ((3, "no time stamp"), (5, "remote frames are not carried")):
            if "replay.log:%d: %s" % (number, reason) not in played.stderr:
                failures.append("%s: broken line %d not reported: %r" % (name, number, played.stderr))
        messages = list(can.CanutilsLogReader(os.path.join(work, "replayed.log")))
        got = [(m.arbitration_id, bytes(m.data)) for m in messages]
        if got != expected:
            failures.append("%s: replayed %r, want %r" % (name, got, expected))
            continue
        times = [m.timestamp for m in messages]
        between = [b - a for a, b in zip(times, times[1:])]
        if gaps is not None and not all(gaps[0] <= gap <= gaps[1] for gap in between):
            failures.append("%s: gaps %r, recorded 0.2 s each" % (name, between))
        if gaps is None:
            within = [between[k] for k in range(0, len(between), 2)]  # 123 to 001 in each pass
            if not all(0.12 <= gap < 0.5 for gap in within):
                failures.append("%s: gaps %r, recorded 0.6 s at four times the speed" % (name, within))

    strict = replay(args, work, env, "--strict")
    if strict.returncode != 1 or "replay.log:3: no time stamp" not in strict.stderr \
            or "nothing was played" not in strict.stderr or "frames replayed" in strict.stderr:
        failures.append("--strict: %d %r" % (strict.returncode, strict.stderr))

    for options, status, text in (
            (["--speed", "fast"], 2, "--speed takes a factor"),
            (["--speed", "1.2345"], 2, "--speed takes a factor"),
            (["--filter", "20000000"], 2, "--filter takes ID[:MASK]"),
            (["--filter", "123:G"], 2, "--filter takes ID[:MASK]"),
            (["--loop", "x"], 2, "--loop"),
            (["--stats"], 2, "takes neither --output nor --stats"),
            (["--filter", "555"], 1, "no frame of replay.log passes"),
    ):
        run = replay(args, work, env, *options)
        if run.returncode != status or text not in run.stderr:
            failures.append("%r: %d %r" % (options, run.returncode, run.stderr))
    for command, status, text in (
            (["--loop", "2"], 2, "go with --replay FILE"),
            (["--replay", "missing.log"], 1, "cannot read the log file missing.log"),
    ):
        run = subprocess.run([args.wine_run, args.buslog, "--ignore-stdin"] + command, cwd=work, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if run.returncode != status or text not in run.stderr:
            failures.append("%r: %d %r" % (command, run.returncode, run.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--buslog", required=True)
    parser.add_argument("--sender", required=True)
    args = parser.parse_args()

    env = dict(os.environ, KOVRANE_SIM_BUS="kovrane-buslog-%d" % os.getpid())
    failures = []
    with tempfile.TemporaryDirectory() as work:
        check_readback(args, work, env, failures)
        check_replay(args, work, env, failures)

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("%d frames logged and read back, a log replayed and logged again" % len(FRAMES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
