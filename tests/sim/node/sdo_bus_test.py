#!/usr/bin/python3
"""The SDO server of a device played from its EDS, seen from the bus:
python-can (through kovrane-bridge) writes the client side as plain frames,
kovrane-node plays tests/eds/reader_device.eds. Segmented and block transfers
both ways, the abort codes of the refusals, a transfer left hanging. Every case
runs on a bus of its own and every wait is bounded.

    sdo_bus_test.py --wine-run W --sim-dir D --eds E [unittest args]
"""
import argparse
import os
import subprocess
import sys
import threading
import unittest

import can

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from child_output import wait_for_output  # noqa: E402
from sim_rig import SimRig, windows_path  # noqa: E402

ARGS = None
WAIT = 10.0  # seconds for any one answer
NODE = 0x22

NAME = b"Reader test device with a long name"  # 1008h
OCTETS = 0x2002  # OCTET_STRING, rw
DOMAIN = 0x2003  # DOMAIN, rw, empty


def crc16(data):
    """CRC-16-CCITT, start value 0: the CRC of block transfers."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def initiate(byte0, index, sub, value=0):
    return [byte0, index & 0xFF, index >> 8, sub] + list(value.to_bytes(4, "little"))


class SdoFailed(AssertionError):
    def __init__(self, code):
        super().__init__("the node aborted with %08X" % code)
        self.code = code


class Rig(SimRig):
    """A bus of its own with the bridge, python-can on the bridge, and the node.

    wire_kbit: wire timing on at that rate (the node's port at the same rate), or 0 for none.
    """

    def __init__(self, wire_kbit=0):
        super().__init__(ARGS.wine_run, ARGS.sim_dir, "sdo-test")
        rate = "125"
        if wire_kbit:
            self.env["KOVRANE_SIM_WIRE_KBIT"] = str(wire_kbit)  # the bridge creates the bus
            rate = str(wire_kbit)
        self.start_bridge(180000, "--ignore-stdin")
        self.connect()
        node = self.start_node("--eds", windows_path(ARGS.eds), "--node-id", str(NODE), "--duration", "180000",
                               "--ignore-stdin", "--rate", rate)
        if wait_for_output(node.stdout, r"ready", 60) is None:
            raise RuntimeError("the node did not start: %s" % node.stderr.read().decode(errors="replace"))
        # It reports every request: keep its pipe from filling, and its lines.
        self.node_lines = []
        threading.Thread(target=lambda: [self.node_lines.append(line.decode(errors="replace"))
                                         for line in iter(node.stdout.readline, b"")], daemon=True).start()
        # The boot-up went out before python-can could hear it; nothing else is due.

    def send(self, data):
        self.bus.send(can.Message(arbitration_id=0x600 + NODE, data=list(data), is_extended_id=False))

    def dropped(self):
        """The node's line about a frame it could not send, when one came."""
        for line in self.node_lines:
            if "could not send" in line:
                return line
        return None

    def answer(self, seconds=WAIT):
        """The node's next SDO frame, or None."""
        while True:
            message = self.bus.recv(seconds)
            if message is None:
                return None
            if message.arbitration_id == 0x580 + NODE:
                if len(message.data) != 8:
                    raise AssertionError("an SDO answer of %d bytes" % len(message.data))
                return bytes(message.data)

    def ask(self, data, expected):
        """Sends a request; the answer must have the server command specifier expected (or be an abort)."""
        self.send(data)
        reply = self.answer()
        if reply is None:
            raise AssertionError("no answer to %s" % bytes(data).hex())
        if reply[0] == 0x80:
            raise SdoFailed(int.from_bytes(reply[4:8], "little"))
        if reply[0] >> 5 != expected:
            raise AssertionError("answer %s to %s" % (reply.hex(), bytes(data).hex()))
        return reply

    def abort_code(self, requests):
        """Sends the requests in turn; the last must be aborted. Returns the code."""
        for request in requests[:-1]:
            self.send(request)
            reply = self.answer(0.5)
            if reply is not None and reply[0] == 0x80:
                raise AssertionError("aborted early, %s" % reply.hex())
        self.send(requests[-1])
        reply = self.answer()
        if reply is None or reply[0] != 0x80:
            raise AssertionError("no abort but %r" % reply)
        return reply[1] | reply[2] << 8, int.from_bytes(reply[4:8], "little")

    # --- segmented ---
    def upload(self, index, sub=0):
        reply = self.ask(initiate(0x40, index, sub), 2)
        if reply[0] & 0x02:
            return reply[4:8 - ((reply[0] >> 2) & 3)]
        size = int.from_bytes(reply[4:8], "little")
        value, toggle = b"", 0
        while True:
            segment = self.ask([0x60 | toggle << 4] + [0] * 7, 0)
            assert (segment[0] >> 4) & 1 == toggle, "toggle of the segment"
            value += segment[1:8 - ((segment[0] >> 1) & 7)]
            toggle ^= 1
            if segment[0] & 1:
                assert len(value) == size, "size announced %d, %d came" % (size, len(value))
                return value

    def download(self, index, data, sub=0):
        self.ask(initiate(0x21, index, sub, len(data)), 3)
        toggle = 0
        for at in range(0, max(len(data), 1), 7):
            part = data[at:at + 7]
            last = at + 7 >= len(data)
            confirm = self.ask([toggle << 4 | (7 - len(part)) << 1 | int(last)] + list(part.ljust(7, b"\0")), 1)
            assert (confirm[0] >> 4) & 1 == toggle
            toggle ^= 1

    # --- block ---
    def block_upload(self, index, block_size, sub=0):
        reply = self.ask(initiate(0xA4, index, sub, block_size), 6)
        assert reply[0] & 0x06 == 0x06, "CRC and size indicated"
        size = int.from_bytes(reply[4:8], "little")
        self.send([0xA3] + [0] * 7)
        value, done = b"", False
        while not done:
            for sequence in range(1, block_size + 1):
                segment = self.answer()
                assert segment is not None, "segment %d of the block missing" % sequence
                assert segment[0] & 0x7F == sequence, "segment %d came as %s" % (sequence, segment.hex())
                value += segment[1:8]
                if segment[0] & 0x80:
                    done = True
                    break
            self.send([0xA2, sequence, block_size] + [0] * 5)
        end = self.answer()
        assert end is not None and end[0] & 0xE3 == 0xC1, "end of the block upload: %r" % end
        value = value[:len(value) - ((end[0] >> 2) & 7)]
        assert len(value) == size
        assert end[1] | end[2] << 8 == crc16(value), "CRC"
        self.send([0xA1] + [0] * 7)
        return value

    def block_download(self, index, data, sub=0, crc=None):
        reply = self.ask(initiate(0xC6, index, sub, len(data)), 5)
        block_size = reply[4]
        assert 1 <= block_size <= 127
        segments = [data[at:at + 7] for at in range(0, max(len(data), 1), 7)]
        sequence = 0
        for number, part in enumerate(segments):
            sequence += 1
            last = number == len(segments) - 1
            self.send([sequence | (0x80 if last else 0)] + list(part.ljust(7, b"\0")))
            if sequence == block_size or last:
                ack = self.answer()
                assert ack is not None and ack[0] == 0xA2 and ack[1] == sequence, "acknowledgement %r" % ack
                sequence = 0
        unused = 7 - len(segments[-1])
        value = crc16(data) if crc is None else crc
        return self.ask([0xC1 | unused << 2, value & 0xFF, value >> 8] + [0] * 5, 5)


class SdoOnTheBus(unittest.TestCase):
    def setUp(self):
        self.rig = Rig()
        self.addCleanup(self.rig.close)

    def test_segmented_both_ways(self):
        rig = self.rig
        self.assertEqual(rig.upload(0x1008), NAME)
        for value in (bytes(range(1, 15)), b"", bytes([0xAB] * 9)):
            rig.download(OCTETS, value)
            self.assertEqual(rig.upload(OCTETS), value)
        self.assertEqual(rig.upload(0x1000), (0x00020191).to_bytes(4, "little"))

    def test_block_both_ways_with_the_crc(self):
        rig = self.rig
        self.assertEqual(rig.block_upload(0x1008, 4), NAME)
        image = bytes((i * 7) & 0xFF for i in range(1000))  # several blocks of the server's size
        rig.block_download(DOMAIN, image)
        self.assertEqual(rig.block_upload(DOMAIN, 127), image)
        self.assertEqual(rig.upload(DOMAIN), image)

    def test_refusals_get_their_abort_codes(self):
        rig = self.rig
        seven = [0] * 7
        cases = [
            ("no object", [initiate(0x40, 0x3000, 0)], 0x3000, 0x06020000),
            ("no sub-index", [initiate(0x40, 0x1018, 7)], 0x1018, 0x06090011),
            ("write-only", [initiate(0x40, 0x2100, 2)], 0x2100, 0x06010001),
            ("read-only", [initiate(0x2F, 0x1008, 0, 0x41)], 0x1008, 0x06010002),
            ("above the high limit", [initiate(0x2B, 0x2000, 0, 101)], 0x2000, 0x06090031),
            ("below the low limit", [initiate(0x2B, 0x2000, 0, 0xFF9B)], 0x2000, 0x06090032),
            ("length too high", [initiate(0x27, 0x2000, 0, 1)], 0x2000, 0x06070012),
            ("length too low", [initiate(0x2F, 0x2000, 0, 1)], 0x2000, 0x06070013),
            ("unknown command", [initiate(0xE0, 0x1000, 0)], 0x1000, 0x05040001),
            ("toggle not alternated", [initiate(0x21, OCTETS, 0, 20), [0x00] + seven, [0x00] + seven],
             OCTETS, 0x05030000),
            ("block size", [initiate(0xA4, 0x1008, 0, 0)], 0x1008, 0x05040002),
        ]
        for label, requests, index, code in cases:
            with self.subTest(label):
                self.assertEqual(rig.abort_code(requests), (index, code))
        with self.assertRaises(SdoFailed) as refused:
            rig.block_download(OCTETS, bytes(10), crc=0x1234)
        self.assertEqual(refused.exception.code, 0x05040004)
        # Nothing refused was written, and the server still serves.
        self.assertEqual(rig.upload(OCTETS), bytes.fromhex("DEADBEEF01"))
        self.assertEqual(rig.upload(0x2000), (-5).to_bytes(2, "little", signed=True))

    def test_a_transfer_left_hanging_is_aborted(self):
        rig = self.rig
        for start in (initiate(0x40, 0x1008, 0), initiate(0xC6, DOMAIN, 0, 30)):
            rig.send(start)
            self.assertIsNotNone(rig.answer())
            abort = rig.answer()  # the client says nothing more
            self.assertIsNotNone(abort, "no abort of the hanging transfer")
            self.assertEqual(abort[0], 0x80)
            self.assertEqual((abort[1] | abort[2] << 8, int.from_bytes(abort[4:8], "little")),
                             (start[1] | start[2] << 8, 0x05040000))
            self.assertEqual(rig.upload(0x1008), NAME)
        self.assertEqual(rig.upload(DOMAIN), b"")


class RequestLength(unittest.TestCase):
    def test_a_request_shorter_than_8_bytes_is_ignored(self):
        rig = Rig()
        self.addCleanup(rig.close)
        rig.bus.send(can.Message(arbitration_id=0x600 + NODE, data=[0x2B, 0x00, 0x20, 0x00],
                                 is_extended_id=False))  # a write of 0 to 2000h, were it padded
        self.assertIsNone(rig.answer(1.0), "a short request was answered")
        self.assertEqual(rig.upload(0x2000), (-5).to_bytes(2, "little", signed=True))


class BlockUploadWithWireTiming(unittest.TestCase):
    """127 segments in one block fill the node's transmit queue of 32 frames many times over: the node
    waits for room, and the master gets every segment in order with the right CRC."""

    def test_every_segment_comes_at_each_rate(self):
        image = bytes((i * 13 + 5) & 0xFF for i in range(127 * 7 + 20))  # one full block and part of a second
        for kbit in (10, 125, 1000):
            with self.subTest(kbit=kbit):
                rig = Rig(wire_kbit=kbit)
                try:
                    rig.block_download(DOMAIN, image)
                    self.assertEqual(rig.block_upload(DOMAIN, 127), image)
                    self.assertIsNone(rig.dropped())
                finally:
                    rig.close()


class RefusedDescription(unittest.TestCase):
    def test_the_node_does_not_start_and_says_where(self):
        with open(ARGS.eds, encoding="ascii") as source:
            lines = source.read().split("\n")
        at = lines.index("[2000]") + lines[lines.index("[2000]"):].index("DefaultValue=-5")
        lines[at] = "DefaultValue=-101"
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "sdo-bus-test-%d.eds" % os.getpid())
        with open(path, "w", encoding="ascii") as target:
            target.write("\n".join(lines))
        self.addCleanup(os.remove, path)
        done = subprocess.run([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-node.exe"), "--eds",
                               windows_path(path), "--node-id", "5", "--ignore-stdin"],
                              env=dict(os.environ, KOVRANE_SIM_BUS="sdo-test-refused-%d" % os.getpid()),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(), r"line %d, section \[2000\]: DefaultValue '-101' lies outside"
                         % (at + 1))
        self.assertNotIn(b"ready", done.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--eds", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
