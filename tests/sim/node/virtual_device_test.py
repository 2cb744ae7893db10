#!/usr/bin/python3
"""Virtual devices from EDS files, seen from the bus: python-can (through
kovrane-bridge) on one side, kovrane-node playing the sample devices of
docs/samples on the other. The CANopen side of each case is written as plain
frames. Every case runs on a bus of its own and every wait is bounded.

    virtual_device_test.py --wine-run W --sim-dir D --host H --samples S [unittest args, e.g. -k Pdo]
"""
import argparse
import json
import logging
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import can

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from child_output import wait_for_output  # noqa: E402
from sim_rig import SimRig, windows_path  # noqa: E402

ARGS = None
WAIT = 10.0  # seconds for any one answer

DIO = 10     # node-id of the digital I/O module in most cases
SENSOR = 20  # node-id of the sensor

PRE_OPERATIONAL, OPERATIONAL, STOPPED = 0x7F, 0x05, 0x04


def sample(name):
    return windows_path(os.path.join(ARGS.samples, name))


def set_default(text, section, value):
    """The EDS text with DefaultValue of one section changed."""
    changed, count = re.subn(r"(\[%s\]\r?\n(?:[^\[]*?\n)?)DefaultValue=[^\r\n]*" % section,
                             lambda found: found.group(1) + "DefaultValue=" + value, text, count=1)
    assert count == 1, section
    return changed


def le(value, size):
    return list(value.to_bytes(size, "little"))


class Rig(SimRig):
    """A bus of its own: the bridge with python-can on it, and the node with a pipe for control commands."""

    def __init__(self, node_args, ready=True):
        super().__init__(ARGS.wine_run, ARGS.sim_dir, "device-test")
        self.lines = queue.Queue()
        self.node = None
        self.start_bridge(180000, "--ignore-stdin")
        self.connect()
        self.node = self.start_node(*node_args, "--duration", "180000", stdin=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
        threading.Thread(target=self._read_node, daemon=True).start()
        if ready:
            self.wait_line("node: ready", 60)

    def _read_node(self):
        for raw in iter(self.node.stdout.readline, b""):
            self.lines.put(raw.decode(errors="replace").rstrip())

    def wait_line(self, pattern, seconds=WAIT):
        """The node's next output line that matches pattern (lines before it are passed over)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the node printed nothing matching %r" % pattern)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if re.search(pattern, line):
                return line

    def control(self, *lines):
        for line in lines:
            self.node.stdin.write((line + "\n").encode())
        self.node.stdin.flush()

    def send(self, can_id, data=()):
        self.bus.send(can.Message(arbitration_id=can_id, data=list(data), is_extended_id=False))

    def nmt(self, command, node=0):
        codes = {"start": 0x01, "stop": 0x02, "preop": 0x80, "reset-node": 0x81, "reset-comm": 0x82}
        self.send(0x000, [codes[command], node])

    def receive(self, can_id, seconds=WAIT, where=None):
        """The next frame with the identifier (and, if given, for which where(data) holds), or None."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            message = self.bus.recv(min(left, 0.5))
            if message is not None and message.arbitration_id == can_id and not message.is_error_frame:
                data = bytes(message.data)
                if where is None or where(data):
                    return data

    def expect(self, can_id, seconds=WAIT, where=None):
        data = self.receive(can_id, seconds, where)
        if data is None:
            raise AssertionError("no frame %03X within %s s" % (can_id, seconds))
        return data

    def frames_during(self, seconds, can_id):
        """Every frame with the identifier that comes within the time, with its arrival time."""
        seen = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            message = self.bus.recv(max(0.0, min(deadline - time.monotonic(), 0.2)))
            if message is not None and message.arbitration_id == can_id:
                seen.append((time.monotonic(), bytes(message.data)))
        return seen

    def drain(self):
        while self.bus.recv(0.05) is not None:
            pass

    def state(self, node, seconds=WAIT):
        """The state byte of the node's next heartbeat or guarding answer."""
        return self.expect(0x700 + node, seconds, where=lambda data: len(data) == 1)[0] & 0x7F

    # SDO client, expedited and segmented, as plain frames.
    def _exchange(self, node, request, seconds=WAIT):
        self.send(0x600 + node, request)
        return self.receive(0x580 + node, seconds)

    def upload(self, node, index, sub, seconds=WAIT):
        """The value of an object, or the abort code as an int; None when the node does not answer."""
        first = self._exchange(node, [0x40] + le(index, 2) + [sub, 0, 0, 0, 0], seconds)
        if first is None:
            return None
        if first[0] == 0x80:
            return int.from_bytes(first[4:8], "little")
        if first[0] & 0x02:
            unused = (first[0] >> 2) & 3 if first[0] & 0x01 else 0
            return first[4:8 - unused]
        size = int.from_bytes(first[4:8], "little")
        value, toggle = b"", 0
        while True:
            segment = self._exchange(node, [0x60 | toggle << 4, 0, 0, 0, 0, 0, 0, 0])
            if segment is None or segment[0] == 0x80:
                raise AssertionError("segmented upload of %04X/%02X broke off: %r" % (index, sub, segment))
            value += segment[1:8 - ((segment[0] >> 1) & 7)]
            toggle ^= 1
            if segment[0] & 1:
                break
        assert len(value) == size, (value, size)
        return value

    def number(self, node, index, sub):
        value = self.upload(node, index, sub)
        if not isinstance(value, bytes):
            raise AssertionError("upload of %04X/%02X: %r" % (index, sub, value))
        return int.from_bytes(value, "little")

    def download(self, node, index, sub, value, size):
        """Writes 1 to 4 bytes; returns 0 or the abort code."""
        command = 0x23 | (4 - size) << 2
        answer = self._exchange(node, [command] + le(index, 2) + [sub] + le(value, size) + [0] * (4 - size))
        if answer is None:
            raise AssertionError("no answer to the download of %04X/%02X" % (index, sub))
        if answer[0] == 0x80:
            return int.from_bytes(answer[4:8], "little")
        assert answer[0] == 0x60, answer
        return 0

class RigCase(unittest.TestCase):
    node_args = ("--eds", None, "--node-id", str(DIO))
    eds = "digital-io.eds"

    def setUp(self):
        args = [sample(self.eds) if a is None else a for a in self.node_args]
        self.rig = Rig(args)
        self.addCleanup(self.rig.close)

    def assertDone(self, code, what=""):
        self.assertEqual(code, 0, "%s: abort %08X" % (what, code) if code else what)


class NmtTest(RigCase):
    def test_what_each_state_allows(self):
        rig = self.rig
        # Pre-operational: SDO yes, PDO no.
        self.assertEqual(rig.number(DIO, 0x1000, 0), 0x00030191)
        rig.control("set 6000 1 0x5A")
        rig.wait_line(r"set 6000/01")
        self.assertIsNone(rig.receive(0x180 + DIO, 0.5))

        # Operational: the event-driven TPDO1 goes out on entering, and on a change.
        rig.nmt("start", DIO)
        self.assertEqual(rig.expect(0x180 + DIO), bytes([0x5A, 0x00]))
        rig.control("set 6000 2 0x11")
        self.assertEqual(rig.expect(0x180 + DIO), bytes([0x5A, 0x11]))
        self.assertEqual(rig.number(DIO, 0x6000, 1), 0x5A)

        # Stopped: no SDO answer, no PDO, but the heartbeat says so.
        rig.nmt("stop", DIO)
        rig.expect(0x700 + DIO, 3, where=lambda d: d == bytes([STOPPED]))
        self.assertIsNone(rig.upload(DIO, 0x1000, 0, seconds=0.5))
        rig.control("set 6000 1 0x01")
        self.assertIsNone(rig.receive(0x180 + DIO, 0.5))

        rig.nmt("preop", 0)  # to all nodes
        self.assertEqual(rig.number(DIO, 0x1000, 0), 0x00030191)
        rig.nmt("start", 99)  # another node's command changes nothing
        self.assertIsNone(rig.receive(0x180 + DIO, 0.5))

    def test_boot_up_and_what_each_reset_restores(self):
        rig = self.rig
        rig.drain()
        self.assertDone(rig.download(DIO, 0x1017, 0, 0, 2), "1017h")
        self.assertDone(rig.download(DIO, 0x6200, 1, 0x77, 1), "6200h")
        self.assertDone(rig.download(DIO, 0x2000, 1, 1234, 4), "2000h")

        # Reset communication: 1000h-1FFFh back to the file's values, the rest kept.
        rig.nmt("reset-comm", DIO)
        self.assertEqual(rig.expect(0x700 + DIO, where=lambda d: d == b"\x00"), b"\x00")
        self.assertEqual(rig.number(DIO, 0x1017, 0), 1000)
        self.assertEqual(rig.number(DIO, 0x6200, 1), 0x77)
        self.assertEqual(rig.number(DIO, 0x2000, 1), 1234)

        # Reset node: every object back.
        rig.nmt("reset-node", DIO)
        self.assertEqual(rig.expect(0x700 + DIO, where=lambda d: d == b"\x00"), b"\x00")
        self.assertEqual(rig.number(DIO, 0x6200, 1), 0)
        self.assertEqual(rig.number(DIO, 0x2000, 1), 0)
        # After the boot-up the node is pre-operational again.
        self.assertEqual(rig.state(DIO), PRE_OPERATIONAL)


class HeartbeatTest(RigCase):
    node_args = ("--device", None, "--device", None)
    eds = "digital-io.eds"

    def setUp(self):
        dio = sample(self.eds)
        self.rig = Rig(["--device", dio + ":%d" % DIO, "--device", dio + ":%d" % (DIO + 1)])
        self.addCleanup(self.rig.close)

    def test_producer_follows_1017h_and_stops_while_silent(self):
        rig = self.rig
        self.assertDone(rig.download(DIO, 0x1017, 0, 100, 2))
        rig.drain()
        beats = rig.frames_during(1.0, 0x700 + DIO)
        self.assertGreaterEqual(len(beats), 6, beats)
        self.assertLessEqual(len(beats), 14, beats)
        self.assertTrue(all(data == bytes([PRE_OPERATIONAL]) for _, data in beats), beats)

        rig.control("device %d" % DIO, "silent on")
        rig.wait_line("silent on")
        rig.drain()
        self.assertEqual(rig.frames_during(0.5, 0x700 + DIO), [])
        self.assertIsNone(rig.upload(DIO, 0x1000, 0, seconds=0.5))  # it hears nothing either
        rig.control("silent off")
        self.assertEqual(rig.state(DIO, 2), PRE_OPERATIONAL)

        self.assertDone(rig.download(DIO, 0x1017, 0, 0, 2))
        rig.drain()
        self.assertEqual(rig.frames_during(0.5, 0x700 + DIO), [])

    def test_guarding_answers_with_toggle_and_state_and_watches_the_master(self):
        rig = self.rig
        self.assertDone(rig.download(DIO, 0x1017, 0, 0, 2))
        rig.drain()
        # No guard time: no answer. (The simulated bus has no remote bit: a
        # frame without data to 700h + node-id is the request.)
        rig.send(0x700 + DIO)
        self.assertIsNone(rig.receive(0x700 + DIO, 0.5, where=lambda d: len(d) == 1))

        self.assertDone(rig.download(DIO, 0x100C, 0, 100, 2))
        self.assertDone(rig.download(DIO, 0x100D, 0, 3, 1))
        answers = []
        for command in (None, None, "start", None):
            if command:
                rig.nmt(command, DIO)
                rig.wait_line("NMT: operational")
            rig.send(0x700 + DIO)
            answers.append(rig.expect(0x700 + DIO, where=lambda d: len(d) == 1)[0])
        self.assertEqual(answers, [0x7F, 0xFF, 0x05, 0x85])

        # The master stops asking: after 300 ms a life guarding event, EMCY 8130h.
        emcy = rig.expect(0x80 + DIO, 3)
        self.assertEqual(emcy[:3], bytes([0x30, 0x81, 0x11]))
        rig.send(0x700 + DIO)  # back: the error is reset
        self.assertEqual(rig.expect(0x80 + DIO, 3)[:3], bytes([0, 0, 0]))

    def test_consumer_raises_emcy_when_a_watched_node_falls_silent(self):
        rig = self.rig
        # Device 10 watches the python side's node 0x30 and its neighbour 11.
        self.assertDone(rig.download(DIO + 1, 0x1017, 0, 100, 2))
        self.assertDone(rig.download(DIO, 0x1016, 1, 0x30 << 16 | 300, 4))
        self.assertDone(rig.download(DIO, 0x1016, 2, (DIO + 1) << 16 | 400, 4))
        for _ in range(4):
            rig.send(0x730, [PRE_OPERATIONAL])
            time.sleep(0.1)
        self.assertIsNone(rig.receive(0x80 + DIO, 0.1))  # all alive

        # The python node falls silent: EMCY 8130h with its node-id; the NMT state stays.
        emcy = rig.expect(0x80 + DIO, 3)
        self.assertEqual(emcy[:4], bytes([0x30, 0x81, 0x11, 0x30]))
        self.assertEqual(rig.number(DIO, 0x1001, 0), 0x11)
        self.assertEqual(rig.state(DIO + 1), PRE_OPERATIONAL)
        rig.send(0x730, [PRE_OPERATIONAL])
        self.assertEqual(rig.expect(0x80 + DIO, 3)[:3], bytes([0, 0, 0]))
        self.assertDone(rig.download(DIO, 0x1016, 1, 0, 4))  # no longer watched
        time.sleep(0.3)  # watching starts over: the neighbour is looked after from its next heartbeat

        # The neighbour in the same process is pulled from the cable.
        rig.control("device %d" % (DIO + 1), "silent on")
        emcy = rig.expect(0x80 + DIO, 3)
        self.assertEqual(emcy[:4], bytes([0x30, 0x81, 0x11, DIO + 1]))
        rig.wait_line("heartbeat of node %d lost" % (DIO + 1))


class PdoTest(RigCase):
    def sync(self):
        self.rig.send(0x080)

    def test_transmission_types(self):
        rig = self.rig
        tpdo = 0x180 + DIO
        rig.nmt("start", DIO)
        rig.expect(tpdo)  # the one on entering operational
        cases = [
            # (label, 1800h sub 2, sub 3 inhibit in 100 us, sub 5 event timer ms)
            ("acyclic synchronous", 0, 0, 0),
            ("every 3rd SYNC", 3, 0, 0),
            ("event-driven, inhibit time", 255, 3000, 0),
            ("event-driven, event timer", 254, 0, 150),
        ]
        for label, kind, inhibit, timer in cases:
            with self.subTest(label):
                for sub, value, size in ((2, kind, 1), (3, inhibit, 2), (5, timer, 2)):
                    self.assertDone(rig.download(DIO, 0x1800, sub, value, size), "1800h/%d" % sub)
                rig.drain()
                if kind == 0:
                    self.sync()
                    self.assertIsNone(rig.receive(tpdo, 0.4))  # no change, nothing on SYNC
                    rig.control("set 6000 1 0x21")
                    rig.wait_line("set 6000/01")
                    self.assertIsNone(rig.receive(tpdo, 0.3))  # a change waits for the SYNC
                    self.sync()
                    self.assertEqual(rig.expect(tpdo)[0], 0x21)
                    self.sync()
                    self.assertIsNone(rig.receive(tpdo, 0.4))
                elif kind == 3:
                    seen = []
                    for n in range(1, 10):
                        self.sync()
                        if rig.receive(tpdo, 0.4) is not None:
                            seen.append(n)
                    self.assertEqual(seen, [3, 6, 9])
                elif timer == 0:
                    # Three changes at once: the first goes out, the last after the 300 ms inhibit time.
                    rig.control("set 6000 1 0x31", "set 6000 1 0x32", "set 6000 1 0x33")
                    first = rig.expect(tpdo)
                    start = time.monotonic()
                    second = rig.expect(tpdo)
                    self.assertEqual((first[0], second[0]), (0x31, 0x33))
                    self.assertGreaterEqual(time.monotonic() - start, 0.2)
                    self.assertIsNone(rig.receive(tpdo, 0.5))
                else:
                    times = [t for t, _ in rig.frames_during(1.0, tpdo)]
                    self.assertGreaterEqual(len(times), 4, times)
                    self.assertLessEqual(len(times), 9, times)

    def test_remapping_by_the_procedure_and_its_refusals(self):
        rig = self.rig
        cob, mapping = 0x1800, 0x1A00

        def step(index, sub, value, size):
            return rig.download(DIO, index, sub, value, size)

        # Broken procedure: the PDO is still valid, or sub-index 0 is not 0.
        self.assertEqual(step(mapping, 1, 0x60000208, 4), 0x08000022)
        self.assertEqual(step(mapping, 0, 0, 1), 0x08000022)
        self.assertEqual(step(cob, 1, 0x190 + DIO, 4), 0x06090030)  # a new CAN-ID while valid
        self.assertEqual(step(cob, 2, 252, 1), 0x06090030)  # a remote-request type
        self.assertDone(step(cob, 1, 0x80000180 + DIO, 4), "disable")
        self.assertEqual(step(mapping, 1, 0x60000208, 4), 0x08000022)
        self.assertDone(step(mapping, 0, 0, 1), "sub-index 0 to 0")

        refused = [
            ("no such object", 0x70000108, 0x06020000),
            ("no such sub-index", 0x60000908, 0x06090011),
            ("not mappable", 0x10010008, 0x06040041),
            ("wrong length", 0x60000110, 0x06040041),
            ("a dummy entry in a TPDO", 0x00050008, 0x06040041),
        ]
        for label, entry, code in refused:
            with self.subTest(label):
                self.assertEqual(step(mapping, 1, entry, 4), code)

        # Longer than 64 bits: refused at sub-index 0 (more than 8 entries is above its HighLimit).
        for sub, entry in ((1, 0x20000120), (2, 0x20000220), (3, 0x60000108)):
            self.assertDone(step(mapping, sub, entry, 4), "entry %d" % sub)
        self.assertEqual(step(mapping, 0, 3, 1), 0x06040042)
        self.assertEqual(step(mapping, 0, 9, 1), 0x06090031)

        # The good procedure: 6000h sub 2, then sub 1, then a counter.
        for sub, entry in ((1, 0x60000208), (2, 0x60000108), (3, 0x20000120)):
            self.assertDone(step(mapping, sub, entry, 4), "entry %d" % sub)
        self.assertDone(step(mapping, 0, 3, 1), "sub-index 0")
        self.assertDone(step(cob, 1, 0x180 + DIO, 4), "enable")
        rig.control("set 6000 1 0x01", "set 6000 2 0x02", "set 2000 1 0x04030201")
        rig.wait_line("set 2000/01")
        rig.drain()
        rig.nmt("start", DIO)
        self.assertEqual(rig.expect(0x180 + DIO), bytes([0x02, 0x01, 0x01, 0x02, 0x03, 0x04]))

    def test_rpdo_writes_the_mapped_objects_only_when_operational(self):
        rig = self.rig
        rpdo = 0x200 + DIO
        rig.send(rpdo, [0x12, 0x34])  # pre-operational: not processed
        self.assertEqual(rig.number(DIO, 0x6200, 1), 0)
        rig.nmt("start", DIO)
        rig.wait_line("NMT: operational")
        rig.send(rpdo, [0x12, 0x34])
        rig.wait_line("RPDO 1: 2 bytes written")
        self.assertEqual((rig.number(DIO, 0x6200, 1), rig.number(DIO, 0x6200, 2)), (0x12, 0x34))

        rig.send(rpdo, [0x99])  # shorter than its mapping: EMCY 8210h, nothing written
        self.assertEqual(rig.expect(0x80 + DIO)[:3], bytes([0x10, 0x82, 0x11]))
        self.assertEqual(rig.number(DIO, 0x6200, 1), 0x12)

        # Synchronous (type 0): the data waits for the SYNC.
        self.assertDone(rig.download(DIO, 0x1400, 2, 0, 1))
        rig.send(rpdo, [0x56, 0x78])
        time.sleep(0.3)
        self.assertEqual(rig.number(DIO, 0x6200, 1), 0x12)
        rig.send(0x080)
        rig.wait_line("RPDO 1: 2 bytes written")
        self.assertEqual(rig.number(DIO, 0x6200, 2), 0x78)


class EmcyTest(RigCase):
    def test_raise_clear_and_history_leave_the_state_alone(self):
        rig = self.rig
        rig.nmt("start", DIO)
        rig.wait_line("NMT: operational")
        rig.control("emcy 5000 01 02", "emcy 4210")
        self.assertEqual(rig.expect(0x80 + DIO), bytes([0x00, 0x50, 0x01, 0x01, 0x02, 0, 0, 0]))
        self.assertEqual(rig.expect(0x80 + DIO), bytes([0x10, 0x42, 0x09, 0, 0, 0, 0, 0]))
        self.assertEqual(rig.number(DIO, 0x1001, 0), 0x09)  # generic and temperature
        self.assertEqual(rig.number(DIO, 0x1003, 0), 2)
        self.assertEqual(rig.number(DIO, 0x1003, 1), 0x4210)  # newest first
        self.assertEqual(rig.number(DIO, 0x1003, 2), 0x02015000)
        self.assertEqual(rig.state(DIO), OPERATIONAL)

        rig.control("clear-emcy 4210")
        rig.wait_line("EMCY 4210 cleared, error register 01")
        rig.control("clear-emcy")
        self.assertEqual(rig.expect(0x80 + DIO), bytes(8))
        self.assertEqual(rig.number(DIO, 0x1001, 0), 0)
        self.assertEqual(rig.number(DIO, 0x1003, 0), 2)  # the history stays
        self.assertEqual(rig.download(DIO, 0x1003, 0, 1, 1), 0x06090030)
        self.assertDone(rig.download(DIO, 0x1003, 0, 0, 1))
        self.assertEqual(rig.number(DIO, 0x1003, 0), 0)
        self.assertEqual(rig.state(DIO), OPERATIONAL)

        # 1014h moves the EMCY; bit 31 turns it off.
        self.assertDone(rig.download(DIO, 0x1014, 0, 0x0FF, 4))
        rig.control("emcy 8110")
        self.assertEqual(rig.expect(0x0FF)[:3], bytes([0x10, 0x81, 0x11]))
        self.assertDone(rig.download(DIO, 0x1014, 0, 0x800000FF, 4))
        rig.control("emcy 8120")
        rig.wait_line("EMCY 8120 raised")
        self.assertIsNone(rig.receive(0x0FF, 0.5))


class SensorTest(RigCase):
    eds = "sensor.eds"
    node_args = ("--eds", None, "--node-id", str(SENSOR))

    def test_record_strings_domain_and_a_tpdo_on_every_sync(self):
        rig = self.rig
        self.assertEqual(rig.upload(SENSOR, 0x2000, 4), b"channel A: pressure before the main valve")
        self.assertEqual(rig.number(SENSOR, 0x2000, 1), (-25) & 0xFFFF)
        self.assertIn(rig.download(SENSOR, 0x2000, 1, 2000, 2), (0x06090030, 0x06090031))  # above HighLimit
        rig.control("set 2000 4 a new label", "set 6401 1 -2", "set 6401 2 300")
        rig.wait_line("set 6401/02")
        self.assertEqual(rig.upload(SENSOR, 0x2000, 4), b"a new label")
        rig.nmt("start", SENSOR)
        rig.wait_line("NMT: operational")
        for _ in range(3):
            rig.send(0x080)
            self.assertEqual(rig.expect(0x180 + SENSOR), bytes([0xFE, 0xFF, 0x2C, 0x01]))


class ProgramTest(unittest.TestCase):
    def run_node(self, args, stdin=""):
        env = dict(os.environ, KOVRANE_SIM_BUS="device-program-%d" % os.getpid())
        return subprocess.run([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-node.exe")] + args, env=env,
                              input=stdin, capture_output=True, text=True, timeout=120)

    def test_a_pdo_it_cannot_serve_starts_disabled_and_strict_refuses_it(self):
        with open(os.path.join(ARGS.samples, "digital-io.eds"), newline="") as source:
            text = source.read()
        # TPDO1 maps 6000h sub 1 and sub 2 and two 32-bit counters: 80 bits.
        long_mapping = set_default(text, "1A00sub0", "4")
        long_mapping = set_default(long_mapping, "1A00sub3", "0x20000120")
        long_mapping = set_default(long_mapping, "1A00sub4", "0x20000220")
        self.assertNotEqual(long_mapping, text)
        line = text[:text.index("[1A00sub0]")].count("\n") + 1
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "long-mapping.eds")
            with open(path, "w", newline="") as target:
                target.write(long_mapping)
            taken = self.run_node(["--eds", windows_path(path), "--node-id", "10", "--ignore-stdin",
                                   "--duration", "300"])
            strict = self.run_node(["--eds", windows_path(path), "--node-id", "10", "--ignore-stdin", "--strict"])
        self.assertEqual(taken.returncode, 0, taken.stdout + taken.stderr)
        self.assertIn("node: ready", taken.stdout)
        self.assertIn("warning: %s: line %d, section [1A00sub0]: the mapping of TPDO 1 cannot be served: 06040042 (PDO "
                      "length exceeded): its 4 entries make 80 bits, more than the 64 a PDO holds; the node takes "
                      "TPDO 1 disabled (COB-ID 8000018A" % (windows_path(path), line),
                      taken.stderr)
        self.assertEqual(strict.returncode, 1, strict.stdout + strict.stderr)
        self.assertIn("line %d, section [1A00sub0]" % line, strict.stderr)
        self.assertIn("its 4 entries make 80 bits, more than the 64 a PDO holds", strict.stderr)
        self.assertIn("refused in the strict reading", strict.stderr)
        self.assertNotIn("ready", strict.stdout)

    def test_the_samples_start_without_a_warning(self):
        result = self.run_node(["--device", sample("digital-io.eds") + ":10", "--device", sample("sensor.eds") + ":20",
                                "--ignore-stdin", "--duration", "300", "--strict"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("node: ready", result.stdout)
        self.assertEqual(result.stderr, "")

    def test_check_prints_each_deviation_and_exits_by_its_worst(self):
        with open(os.path.join(ARGS.samples, "digital-io.eds"), newline="") as source:
            text = source.read()
        # An empty informative entry, and one more than the entries listed; the identity object gone.
        deviating = re.sub(r"VendorNumber=[^\r\n]*", "VendorNumber=",
                           text.replace("SupportedObjects=16", "SupportedObjects=17", 1), count=1)
        count_line = deviating[:deviating.index("SupportedObjects=17")].count("\n") + 1
        refused = re.sub(r"\[1018\]", "[1019]", text, count=1)
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for name, content in (("deviating.eds", deviating), ("refused.eds", refused)):
                paths[name] = os.path.join(folder, name)
                with open(paths[name], "w", newline="") as target:
                    target.write(content)
            dio, bad, gone = sample("digital-io.eds"), windows_path(paths["deviating.eds"]), windows_path(paths["refused.eds"])
            clean = self.run_node(["--check", dio])
            warned = self.run_node(["--check", dio, bad])
            as_json = self.run_node(["--check", "--json", dio, bad, gone])
            strict = self.run_node(["--check", "--strict", bad])
            usage = [self.run_node(args) for args in (["--check"], ["--json"], ["--check", "--eds", dio, dio],
                                                        [dio], ["--check", "--bogus", dio])]
        self.assertEqual(clean.returncode, 0, clean.stdout + clean.stderr)
        self.assertIn("0 warnings, 0 errors: the node serves the device as the file describes it", clean.stdout)

        self.assertEqual(warned.returncode, 0, warned.stdout + warned.stderr)
        self.assertIn("%s: warning: line %d, section [OptionalObjects]: SupportedObjects is 17, but the list has "
                      "16 entries\n  CiA 306 asks: SupportedObjects gives the number of entries of the list\n"
                      "  the node takes: the 16 entries listed\n" % (bad, count_line), warned.stdout)
        self.assertIn("%s: 2 warnings, 0 errors: the node serves the device" % bad, warned.stdout)
        self.assertNotIn("node: ready", warned.stdout)  # it reads the files only

        self.assertEqual(as_json.returncode, 1, as_json.stdout + as_json.stderr)
        report = json.loads(as_json.stdout)
        files = {entry["file"]: entry for entry in report["files"]}
        self.assertEqual(list(files), [dio, bad, gone])
        self.assertEqual((files[dio]["served"], files[dio]["findings"]), (True, []))
        self.assertTrue(files[bad]["served"])
        self.assertEqual([(f["severity"], f["deviation"], f["section"]) for f in files[bad]["findings"]],
                         [("warning", "informative-entry", "DeviceInfo"),
                          ("warning", "supported-objects-count", "OptionalObjects")])
        count = files[bad]["findings"][1]
        self.assertEqual(count["line"], count_line)
        self.assertEqual(count["asks"], "SupportedObjects gives the number of entries of the list")
        self.assertEqual(count["takes"], "the 16 entries listed")
        self.assertFalse(files[gone]["served"])
        self.assertEqual(files[gone]["findings"][-1]["severity"], "error")
        self.assertIn("1018h (the identity object) is not described", files[gone]["findings"][-1]["found"])

        self.assertEqual(strict.returncode, 1, strict.stdout + strict.stderr)
        self.assertIn("error: line", strict.stdout)
        self.assertIn("refused in the strict reading", strict.stdout)
        for result in usage:
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            self.assertIn("error: ", result.stderr)

    def test_bad_options_keep_the_node_from_starting(self):
        dio = sample("digital-io.eds")
        usage = [
            ["--eds", dio, "--node-id", "0"],
            ["--eds", dio, "--node-id", "128"],
            ["--device", dio + ":0"],
            ["--device", dio + ":128"],
            ["--device", dio],
            ["--device", dio + ":5", "--device", dio + ":5"],
        ]
        for args in usage:
            with self.subTest(" ".join(args[-2:])):
                result = self.run_node(args + ["--ignore-stdin"])
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn("error: ", result.stderr)

    def test_control_commands_report_mistakes_and_the_status(self):
        script = "\n".join(["status", "# a generic error:", "emcy 1000   # no extra bytes", "set 6000 1 300", "set 7000 0 1", "jump", "device 99",
                            "wait 50", "status", "quit", ""])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "commands.txt")
            with open(path, "w") as target:
                target.write(script)
            result = self.run_node(["--eds", sample("digital-io.eds"), "--node-id", "10", "--script",
                                    windows_path(path), "--ignore-stdin", "--quiet"])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("status: pre-operational, heartbeat 1000 ms, error register 00", result.stdout)
        self.assertIn("status: pre-operational, heartbeat 1000 ms, error register 01, 1 errors present",
                      result.stdout)
        for message in ("set: 6000/01 takes a UNSIGNED8", "set: node 10 has no object 7000/00",
                        "unknown command 'jump'", "device: this node plays no device with node-id 99"):
            self.assertIn(message, result.stderr)
        self.assertIn("stopped (quit command)", result.stdout)
        self.assertNotIn("EMCY 1000 raised", result.stdout)  # --quiet keeps only the status lines


class HostTest(unittest.TestCase):
    """The host console reads and writes the sample devices through KOVRANE.dll, on both paths."""

    def test_host_session_against_the_samples_on_both_paths(self):
        bus = "device-host-%d" % os.getpid()
        env = dict(os.environ, KOVRANE_SIM_BUS=bus)
        env.pop("KOVRANE_SIM_ABSENT", None)
        node = subprocess.Popen([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-node.exe"),
                                 "--device", sample("digital-io.eds") + ":%d" % DIO,
                                 "--device", sample("sensor.eds") + ":%d" % SENSOR,
                                 "--duration", "180000", "--ignore-stdin"],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, bufsize=0)
        try:
            self.assertIsNotNone(wait_for_output(node.stdout, "node: ready", 60))
            threading.Thread(target=lambda: all(iter(lambda: node.stdout.read(4096), b"")), daemon=True).start()
            for path, absent in (("channel", None), ("board", "vcinpl.dll")):
                with self.subTest(path):
                    host_env = dict(env)
                    if absent:
                        host_env["KOVRANE_SIM_ABSENT"] = absent
                    session = ["open", "125",
                               "sdo-upload", str(SENSOR), "2000", "4",
                               "sdo-download", str(DIO), "6200", "1", "A5",
                               "sdo-upload", str(DIO), "6200", "1",
                               "nmt", "start", str(DIO),
                               "receive", "%X" % (0x180 + DIO), "2000",
                               "nmt", "preop", str(DIO),
                               "close"]
                    host = subprocess.run([ARGS.wine_run, ARGS.host, "--dll-dir", ARGS.sim_dir_windows] + session,
                                          env=host_env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                          timeout=120)
                    out = host.stdout
                    self.assertEqual(host.returncode, 0, out + host.stderr)
                    self.assertIn("sdo-upload: node %d object 2000/04: 41 bytes (segmented)" % SENSOR, out)
                    self.assertIn('text: "channel A: pressure before the main valve"', out)
                    self.assertIn("node %d object 6200/01: 1 bytes (expedited)" % DIO, out)
                    self.assertRegex(out, r"(?i)%X.*\b00 00\b" % (0x180 + DIO))
        finally:
            node.kill()
            node.wait(timeout=60)
            node.stdout.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--samples", required=True)
    ARGS, rest = parser.parse_known_args()
    logging.getLogger("can.interfaces.socketcand.socketcand").setLevel(logging.ERROR)
    ARGS.sim_dir_windows = windows_path(ARGS.sim_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
