#!/usr/bin/python3
"""The bus logger's file read back by python-can's candump log reader, and
a candump log replayed onto the bus by the bus logger and logged again.

Starts kovrane-buslog on a bus of its own, sends known frames from another
process, and compares what python-can reads from the log with what was sent.
Then plays a log with broken lines onto the bus (kovrane-buslog --replay) and
compares what a second logger records: the frames, their order and gaps, the
filter, the loop and the speed, and the broken lines reported by number; lines
with NUL bytes and past the line capacity; --loop 0 on a log without frames;
and the interface names that a log carries, each log written and replayed.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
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


def replay_file(args, work, env, name, *options):
    return subprocess.run([args.wine_run, args.buslog, "--replay", name, "--ignore-stdin"] + list(options),
                          cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          errors="replace", timeout=120)


def check_broken_lines(args, work, env, failures):
    """A line with a NUL byte is broken wherever the NUL stands, also past the
    511 characters that are read of a line, and a line past them is broken."""
    frame = b"(2.000000) can0 125#33"
    lines = [
        b"(1.000000) can0 123#11",
        # What followed a NUL, past byte 511 of its line, was once played as a frame of its own.
        b"(1.100000) can0 124#22\0" + b" " * 600 + frame,
        b"(1.200000) can0 12\x006#44" + b" " * 600 + b"\0" + b" " + frame,  # also past byte 511
        b"\0",
        (b"(1.300000) can0 127#55").ljust(511),  # the longest line that is read
        (b"(1.400000) can0 128#66").ljust(512),  # one character more
        b"(1.500000) can0 129#77\r",  # a Windows line end
    ]
    with open(os.path.join(work, "broken.log"), "wb") as log:
        log.write(b"\n".join(lines) + b"\n" + b"(1.600000) can0 12A#88")  # the last line without a line end
    expected = [(0x123, b"\x11"), (0x127, b"\x55"), (0x129, b"\x77"), (0x12A, b"\x88")]
    logger = start_logger(args, work, env, len(expected), "unbroken.log")
    played = replay_file(args, work, env, "broken.log", "--speed", "0")
    finish_logger(logger, failures, len(expected))
    summary = "4 frames replayed in 1 passes, 0 of 4 frames of each pass filtered out, 4 broken lines skipped"
    if played.returncode != 0 or summary not in played.stderr:
        failures.append("broken lines: the replay ended with %d: %r" % (played.returncode, played.stderr))
    for number, reason in ((2, "holds a NUL byte"), (3, "holds a NUL byte"), (4, "holds a NUL byte"),
                           (6, "longer than 511 characters")):
        if "broken.log:%d: %s" % (number, reason) not in played.stderr:
            failures.append("broken line %d not reported as %r: %r" % (number, reason, played.stderr))
    got = [(m.arbitration_id, bytes(m.data)) for m in can.CanutilsLogReader(os.path.join(work, "unbroken.log"))]
    if got != expected:
        failures.append("broken lines: replayed %r, want %r" % (got, expected))


def timed_replay(args, work, env, *options):
    """A replay run to its end: its exit status, its summary, and the processor time it took."""
    started = time.monotonic()
    process = subprocess.Popen([args.wine_run, args.buslog, "--ignore-stdin"] + list(options), cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(process.stderr.read().decode(errors="replace")))
    reader.start()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    reader.join(timeout=60)
    return process.returncode, "".join(errors), usage.ru_utime + usage.ru_stime, time.monotonic() - started


def check_loop_on_an_empty_log(args, work, env, failures):
    """--loop 0 on a log without frames waits without spinning, ends at --duration,
    and plays the frames that are written into the log meanwhile."""
    open(os.path.join(work, "empty.log"), "w").close()
    status, errors, cpu, took = timed_replay(args, work, env, "--replay", "empty.log", "--loop", "0",
                                             "--duration", "2000")
    if status != 0 or "holds no frame to play yet" not in errors or "(duration elapsed)" not in errors:
        failures.append("--loop 0 on an empty log: %d %r" % (status, errors))
    if cpu > 0.6 or took > 20:
        failures.append("--loop 0 on an empty log took %.2f s of processor time in %.1f s" % (cpu, took))

    # The log gets its frame a second after the replay began to wait.
    open(os.path.join(work, "later.log"), "w").close()
    writer = threading.Timer(1.0, lambda: open(os.path.join(work, "later.log"), "w").write(
        "(7.000000) can0 321#AA\n"))
    logger = start_logger(args, work, env, 3, "later-replayed.log")
    writer.start()
    status, errors, cpu, _ = timed_replay(args, work, env, "--replay", "later.log", "--loop", "0", "--count", "3",
                                          "--duration", "30000")
    writer.join()
    finish_logger(logger, failures, 3)
    if status != 0 or "3 frames replayed" not in errors or "(count reached)" not in errors:
        failures.append("--loop 0 on a log written later: %d %r" % (status, errors))

    # A log emptied while it plays: it was read once, at the start.
    with open(os.path.join(work, "emptied.log"), "w") as log:
        log.write("(1.000000) can0 101#01\n(1.500000) can0 102#02\n(2.000000) can0 103#03\n")
    logger = start_logger(args, work, env, 6, "emptied-replayed.log")
    emptier = threading.Timer(0.7, lambda: open(os.path.join(work, "emptied.log"), "w").close())
    emptier.start()
    status, errors, _, _ = timed_replay(args, work, env, "--replay", "emptied.log", "--loop", "2",
                                        "--duration", "30000")
    emptier.join()
    finish_logger(logger, failures, 6)
    if status != 0 or "6 frames replayed in 2 passes" not in errors:
        failures.append("a log emptied while it plays: %d %r" % (status, errors))


def check_interface_names(args, work, env, failures):
    """The logger refuses an interface name that a log line cannot carry, and
    every log that it writes replays: written, replayed, logged again, compared."""
    rule = "an interface name is 1 to 15 characters, each a letter, a digit, '-', '_' or '.'"
    for name in ("can 0", "", "i" * 16, "can0#1", "i" * 240):
        run = subprocess.run([args.wine_run, args.buslog, "--ignore-stdin", "--interface", name, "--count", "1"],
                             cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60)
        if run.returncode != 2 or rule not in run.stderr:
            failures.append("--interface %r: %d %r" % (name, run.returncode, run.stderr))
    for name in ("kovrane_bus-1.2", "c"):
        logger = subprocess.Popen(
            [args.wine_run, args.buslog, "--output", "named.log", "--interface", name, "--count", str(len(FRAMES)),
             "--duration", "60000", "--ignore-stdin"],
            cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        if "logging bus" not in wait_for_line(logger.stderr, "logging bus", 30):
            logger.kill()
            failures.append("the logger with --interface %s did not start" % name)
            continue
        subprocess.run([args.wine_run, args.sender] + [text_of(f) for f in FRAMES], cwd=work, env=env,
                       stdin=subprocess.DEVNULL, timeout=60)
        finish_logger(logger, failures, len(FRAMES))
        again = start_logger(args, work, env, len(FRAMES), "named-again.log")
        played = replay_file(args, work, env, "named.log", "--speed", "0", "--strict")
        finish_logger(again, failures, len(FRAMES))
        if played.returncode != 0:
            failures.append("--interface %s: its log did not replay: %r" % (name, played.stderr))
        written = [(m.arbitration_id, bytes(m.data), m.channel)
                   for m in can.CanutilsLogReader(os.path.join(work, "named.log"))]
        replayed = [(m.arbitration_id, bytes(m.data))
                    for m in can.CanutilsLogReader(os.path.join(work, "named-again.log"))]
        if written != [(i, d, name) for i, d in FRAMES] or replayed != FRAMES:
            failures.append("--interface %s: wrote %r, replayed %r" % (name, written, replayed))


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
        check_broken_lines(args, work, env, failures)
        check_loop_on_an_empty_log(args, work, env, failures)
        check_interface_names(args, work, env, failures)

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("%d frames logged and read back, a log replayed and logged again" % len(FRAMES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
