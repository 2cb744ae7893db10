#!/usr/bin/python3
"""kovrane-bridge as CAN tools see it: python-can (interface "socketcand")
and plain sockets on one side, the simulated node and the host console
through KOVRANE.dll on the other. Every case runs on a bus of its own, on
loopback, and every wait is bounded.

    socketcand_bridge_test.py --wine-run W --sim-dir D --host H [unittest args, e.g. -k Protocol]
"""
import argparse
import logging
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import can

# The harness shared with the other tests and the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from child_output import drain, wait_for_output  # noqa: E402
from sim_rig import SimRig, windows_path  # noqa: E402

ARGS = None
WAIT = 10.0  # seconds for any one answer

NAME_OF_NODE = "KOVRANE simulated node"


class Simulation(SimRig):
    """A bus of its own with the bridge on it, and whatever else a case starts."""

    def __init__(self, bridge_args=(), node=False):
        super().__init__(ARGS.wine_run, ARGS.sim_dir, "bridge-test")
        if node:
            # Started first: the node's "ready" line tells that its boot-up went out.
            node_process = self.start_node("--node-id", "5", "--duration", "120000", "--ignore-stdin")
            if wait_for_output(node_process.stdout, "ready", 60) is None:
                raise RuntimeError("the node did not start")
            drain(node_process.stdout)  # it reports every request
        self.start_bridge(120000, *bridge_args, stdin=subprocess.PIPE)

    def stop_bridge(self):
        """Stops the bridge with a quit line; returns its summary line."""
        self.bridge.stdin.write(b"quit\n")
        self.bridge.stdin.flush()
        self.bridge.wait(timeout=60)
        return self.bridge.stderr.read().decode()


class RawClient:
    """A socketcand client on a plain socket, to see the bridge's bytes as they are."""

    def __init__(self, port, receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(WAIT)
        self.sock.connect(("127.0.0.1", port))
        self.pending = b""

    def raw_read(self):
        return self.sock.recv(4096)

    def message(self):
        """The next complete "< ... >" message, without what separates messages."""
        deadline = time.monotonic() + WAIT
        while b">" not in self.pending:
            if time.monotonic() > deadline:
                raise AssertionError("no message within %s s (have %r)" % (WAIT, self.pending))
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("connection closed (have %r)" % self.pending)
            self.pending += chunk
        end = self.pending.index(b">") + 1
        text, self.pending = self.pending[:end], self.pending[end:]
        return text.decode("ascii").strip()

    def send(self, data):
        self.sock.sendall(data)

    def handshake(self, channel, upto="raw"):
        assert self.sock.recv(256) == b"< hi >"
        if upto == "hi":
            return
        self.send(b"< open %s >" % channel.encode())
        assert self.sock.recv(256) == b"< ok >"
        if upto == "open":
            return
        self.send(b"< rawmode >")
        assert self.sock.recv(256) == b"< ok >"

    def closed(self):
        """True when the bridge ends the connection within the wait."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                if not self.sock.recv(4096):
                    return True
            except (ConnectionResetError, ConnectionAbortedError):
                return True
            except socket.timeout:
                return False
        return False

    def close(self):
        self.sock.close()


FRAME = re.compile(r"^< frame ([0-9A-F]{3}|[0-9A-F]{8}) \d+\.\d{6} ((?:[0-9A-F]{2})*) >$")


def parse_frame(text):
    found = FRAME.match(text)
    if not found:
        raise AssertionError("not a frame message: %r" % text)
    return int(found.group(1), 16), bytes.fromhex(found.group(2)), len(found.group(1)) == 8


def sdo_upload_name(bus, node_id):
    """Reads 1008h of a node with a segmented SDO upload over python-can."""
    request, response = 0x600 + node_id, 0x580 + node_id

    def exchange(data):
        bus.send(can.Message(arbitration_id=request, data=data, is_extended_id=False))
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            message = bus.recv(0.5)
            if message is not None and message.arbitration_id == response:
                return bytes(message.data)
        raise AssertionError("no SDO answer from node %d" % node_id)

    first = exchange([0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0])
    if first[0] & 0x02:  # expedited
        return first[4:8 - ((first[0] >> 2) & 3)].decode()
    size = int.from_bytes(first[4:8], "little")
    name, toggle = b"", 0
    while len(name) < size:
        segment = exchange([0x60 | toggle << 4, 0, 0, 0, 0, 0, 0, 0])
        name += segment[1:8 - ((segment[0] >> 1) & 7)]
        toggle ^= 1
        if segment[0] & 1:
            break
    return name.decode()


class PythonCanTest(unittest.TestCase):
    def test_reads_the_device_name_of_the_simulated_node(self):
        sim = Simulation(node=True)
        try:
            bus = sim.python_can()
            try:
                self.assertEqual(sdo_upload_name(bus, 5), NAME_OF_NODE)
            finally:
                bus.shutdown()
            summary = sim.stop_bridge()
            self.assertIn(" 0 lost to a full queue", summary)
        finally:
            sim.close()

    def test_receives_every_frame_of_a_long_stream(self):
        # Frames of every length and both identifier forms, many times over
        # python-can's 1024-byte reads: none may go missing.
        count = 3000
        sim = Simulation()
        try:
            bus = sim.python_can()
            sender = RawClient(sim.port)
            try:
                sender.handshake(sim.bus_name)
                time.sleep(0.1)
                got = []
                for start in range(0, count, 100):
                    burst = b"".join(
                        b"< send %X %d %s >" % ((0x10000 + i) if i % 3 == 0 else (i & 0x7FF), i % 9,
                                               b" ".join(b"%x" % ((i + k) & 0xFF) for k in range(i % 9)))
                        for i in range(start, start + 100))
                    sender.send(burst)
                    deadline = time.monotonic() + WAIT
                    while len(got) < start + 100 and time.monotonic() < deadline:
                        message = bus.recv(0.5)
                        if message is not None:
                            got.append(message)
                self.assertEqual(len(got), count)
                for i, message in enumerate(got):
                    expected_id = (0x10000 + i) if i % 3 == 0 else (i & 0x7FF)
                    self.assertEqual((message.arbitration_id, bytes(message.data)),
                                     (expected_id, bytes((i + k) & 0xFF for k in range(i % 9))), "frame %d" % i)
            finally:
                sender.close()
                bus.shutdown()
            summary = sim.stop_bridge()
            self.assertRegex(summary, r"%d frames to clients, %d frames from clients, 0 lost" % (count, count))
        finally:
            sim.close()


# name, how far the client gets first, what it sends (bytes, or pieces sent
# one after the other), the answers it gets, the frames that a second client
# in raw mode sees (identifier, data, extended form), and whether the bridge
# then closes the connection.
PROTOCOL_CASES = [
    ("wrong channel", "hi", b"< open can9 >", ["< error no such bus 'can9', this bridge serves '{bus}' >"], [],
     False),
    ("raw mode before open", "hi", b"< rawmode >", ["< error no bus open >"], [], False),
    ("send before raw mode", "open", b"< send 123 1 11 >", ["< error not in raw mode >"], [], False),
    ("unknown command", "raw", b"< bogus 1 >", ["< error unknown command >"], [], False),
    ("echo", "raw", b"< echo >", ["< echo >"], [], False),
    ("text between messages", "raw", b"hello < send 1 1 01 >", ["< error expected '<' >"],
     [(0x001, b"\x01", False)], False),
    ("bad identifier", "raw", b"< send 12G 1 11 >", ["< error bad identifier >"], [], False),
    ("identifier above 29 bits", "raw", b"< send 20000000 1 11 >", ["< error bad identifier >"], [], False),
    ("bad DLC", "raw", b"< send 123 x 11 >", ["< error bad dlc >"], [], False),
    ("DLC above 8", "raw", b"< send 123 9 1 2 3 4 5 6 7 8 9 >", ["< error bad dlc >"], [], False),
    ("bad data", "raw", b"< send 123 2 11 2G >", ["< error bad data >"], [], False),
    ("fewer bytes than the DLC", "raw", b"< send 123 2 11 >", ["< error bad data >"], [], False),
    ("no data", "raw", b"< send 123 0 >", [], [(0x123, b"", False)], False),
    ("split message", "raw", [b"< send 7", b"FF 2 a", b"b cd >"], [], [(0x7FF, b"\xab\xcd", False)], False),
    ("joined messages", "raw", b"< send 1 1 01 >< send 2 1 02 >\n< send 3 0 >", [],
     [(0x001, b"\x01", False), (0x002, b"\x02", False), (0x003, b"", False)], False),
    ("extended identifier", "raw", b"< send 1ABCDEF0 8 1 2 3 4 5 6 7 8 >", [],
     [(0x1ABCDEF0, bytes(range(1, 9)), True)], False),
    # Bit 31 marks the extended form; the bus knows the form by value only.
    ("extended identifier with bit 31", "raw", b"< send 9ABCDEF0 1 ff >< send 80000123 0 >", [],
     [(0x1ABCDEF0, b"\xff", True), (0x123, b"", False)], False),
    ("bit 31 and bits above 29", "raw", b"< send A0000000 0 >", ["< error bad identifier >"], [], False),
    ("message not closed", "raw", b"< send 1 1 01 < send 2 1 02 >", ["< error message not closed >"], [], True),
    ("oversized message", "raw", b"< send " + b"1" * 200, ["< error message too long >"], [], True),
]


class ProtocolTest(unittest.TestCase):
    def test_greeting_and_handshake_come_alone(self):
        sim = Simulation()
        try:
            client = RawClient(sim.port)
            try:
                client.handshake(sim.bus_name)  # each read is exactly "< hi >", then "< ok >" twice
            finally:
                client.close()
        finally:
            sim.close()

    def test_cases(self):
        sim = Simulation()
        try:
            peer = RawClient(sim.port)
            peer.handshake(sim.bus_name)
            for name, upto, sent, answers, frames, closes in PROTOCOL_CASES:
                with self.subTest(name):
                    client = RawClient(sim.port)
                    try:
                        client.handshake(sim.bus_name, upto)
                        for piece in sent if isinstance(sent, list) else [sent]:
                            client.send(piece)
                            time.sleep(0.05)
                        self.assertEqual([client.message() for _ in answers], [a.format(bus=sim.bus_name) for a in answers])
                        self.assertEqual([parse_frame(peer.message()) for _ in frames], frames)
                        if closes:
                            self.assertTrue(client.closed())
                        else:
                            client.send(b"< echo >")  # still served, and nothing else came first
                            self.assertEqual(client.message(), "< echo >")
                    finally:
                        client.close()
            # The peer saw nothing beyond the frames above.
            peer.send(b"< echo >")
            self.assertEqual(peer.message(), "< echo >")
            peer.close()
            summary = sim.stop_bridge()
            self.assertIn(" 0 lost to a full queue", summary)
            # The one who runs the bridge is told which name was asked for.
            self.assertIn("a client asked for bus 'can9'; this bridge serves '%s'" % sim.bus_name, summary)
        finally:
            sim.close()

    def test_clients_that_drop_give_their_ports_back(self):
        # More clients than the bus has ports, each dropping at another point:
        # before the greeting is read, in the handshake, inside a message.
        sim = Simulation()
        try:
            for i in range(24):
                client = RawClient(sim.port)
                if i % 3 == 1:
                    client.handshake(sim.bus_name, "open")
                elif i % 3 == 2:
                    client.handshake(sim.bus_name)
                    client.send(b"< send 12")
                client.close()
            time.sleep(0.2)
            last = RawClient(sim.port)
            last.handshake(sim.bus_name)
            last.send(b"< echo >")
            self.assertEqual(last.message(), "< echo >")
            last.close()
            summary = sim.stop_bridge()
            self.assertRegex(summary, r"^kovrane-bridge: 25 clients, 0 frames to clients, 0 frames from clients")
        finally:
            sim.close()

    def test_standard_framing_puts_nothing_between_messages(self):
        sim = Simulation(bridge_args=["--framing", "standard"])
        try:
            peer, client = RawClient(sim.port), RawClient(sim.port)
            peer.handshake(sim.bus_name)
            client.handshake(sim.bus_name)
            time.sleep(0.1)
            client.send(b"< send 1 0 >< send 2 0 >< send 3 0 >")
            stream = b""
            deadline = time.monotonic() + WAIT
            while stream.count(b">") < 3 and time.monotonic() < deadline:
                stream += peer.raw_read()
            self.assertRegex(stream.decode(), r"^(< frame 00[123] \d+\.\d{6}  >){3}$")
            peer.close()
            client.close()
        finally:
            sim.close()

    def test_a_client_that_stops_reading_loses_only_its_own_frames(self):
        # The sleeper's queue in the bridge (32768 frames) fills; it holds the
        # sender back until it has taken nothing for 5 s, then loses its own
        # frames, counted, while the reading client gets every one.
        sim = Simulation()
        try:
            sleeper = RawClient(sim.port, receive_buffer=4096)
            sleeper.handshake(sim.bus_name)
            sender, reader = RawClient(sim.port), sim.python_can()
            sender.handshake(sim.bus_name)
            time.sleep(0.1)
            total = 0
            # Far more than the sleeper's socket and its queue hold.
            for _ in range(180):
                sender.send(b"".join(b"< send 100 8 1 2 3 4 5 6 7 8 >" for _ in range(250)))
                total += 250
                deadline = time.monotonic() + WAIT
                got = 0
                while got < 250 and time.monotonic() < deadline:
                    if reader.recv(0.5) is not None:
                        got += 1
                self.assertEqual(got, 250)  # the reading client loses nothing
            reader.shutdown()
            sender.close()
            summary = sim.stop_bridge()
            lost = int(re.search(r"(\d+) lost to a full queue", summary).group(1))
            self.assertGreater(lost, 0, summary)
            self.assertLess(lost, total, summary)
            sleeper.close()
        finally:
            sim.close()


class HostilePeerTest(unittest.TestCase):
    def test_connections_that_never_open_lock_no_one_out(self):
        sim = Simulation(bridge_args=["--handshake-timeout", "2000", "--idle-limit", "3000"])
        try:
            # Silent connections, more than the bridge serves at once (the
            # oldest give way), and one that trickles a byte now and then.
            silent = [socket.create_connection(("127.0.0.1", sim.port), timeout=WAIT) for _ in range(40)]
            trickler = RawClient(sim.port)
            trickler.handshake(sim.bus_name, "hi")
            trickler.send(b"<")
            try:
                bus = sim.python_can()  # gets in beside them
                peer = RawClient(sim.port)
                peer.handshake(sim.bus_name)
                time.sleep(0.1)
                bus.send(can.Message(arbitration_id=0x321, data=b"\x01", is_extended_id=False))
                self.assertEqual(parse_frame(peer.message()), (0x321, b"\x01", False))
                peer.close()
                bus.shutdown()
                # The handshake deadline ends the trickler and the silent ones.
                time.sleep(0.6)
                trickler.send(b" ")
                self.assertEqual(trickler.message(), "< error handshake not completed in time >")
                self.assertTrue(trickler.closed())
                timed_out = 0
                for connection in silent:
                    connection.settimeout(WAIT)
                    said = b""
                    while True:
                        chunk = connection.recv(256)
                        if not chunk:
                            break
                        said += chunk
                    self.assertIn(said, (b"< hi >", b"< hi >< error handshake not completed in time >"))
                    timed_out += said != b"< hi >"
                self.assertGreater(timed_out, 0)
            finally:
                for connection in silent:
                    connection.close()
                trickler.close()
            # In raw mode, a client that stays silent past the idle limit is
            # let go; one that sends echo as its keep-alive stays.
            keeper, quiet = RawClient(sim.port), RawClient(sim.port)
            keeper.handshake(sim.bus_name)
            quiet.handshake(sim.bus_name)
            for _ in range(10):
                time.sleep(0.4)
                keeper.send(b"< echo >")
                self.assertEqual(keeper.message(), "< echo >")
            self.assertEqual(quiet.message(), "< error idle for too long >")
            self.assertTrue(quiet.closed())
            quiet.close()
            keeper.close()
            summary = sim.stop_bridge()
            self.assertIn(" %d timed out" % (timed_out + 2), summary)
        finally:
            sim.close()

    def test_raw_mode_clients_far_beyond_the_bus_ports(self):
        # The bridge holds one bus port for all its clients: 64 in raw mode
        # (four times the bus's 16 ports), idle, lock no one out up to the
        # limit; the next is told, and a place that comes free is taken.
        sim = Simulation()
        try:
            clients = [RawClient(sim.port) for _ in range(64)]
            for client in clients:
                client.handshake(sim.bus_name)
            clients[0].send(b"< send 123 1 aa >")
            self.assertEqual(parse_frame(clients[63].message()), (0x123, b"\xaa", False))
            extra = RawClient(sim.port)
            extra.handshake(sim.bus_name, "open")
            extra.send(b"< rawmode >")
            self.assertEqual(extra.message(), "< error too many clients >")
            self.assertTrue(extra.closed())
            extra.close()
            clients.pop().close()  # a place comes free
            deadline = time.monotonic() + WAIT
            while True:
                last = RawClient(sim.port)
                last.handshake(sim.bus_name, "open")
                last.send(b"< rawmode >")
                answer = last.message()
                if answer == "< ok >" or time.monotonic() > deadline:
                    break
                last.close()
            self.assertEqual(answer, "< ok >")
            last.send(b"< echo >")
            self.assertEqual(last.message(), "< echo >")
            last.close()
            for client in clients:
                client.close()
        finally:
            sim.close()

    def test_a_storm_of_idle_connections_locks_no_one_out(self):
        # 1,000 connections that never say a word, all still waiting in their
        # handshake: a good client still connects and gets through its own.
        # (How long that takes is a figure of the benchmark.)
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        sim = Simulation(bridge_args=["--handshake-timeout", "60000"])
        idle = []
        try:
            for _ in range(1000):
                idle.append(socket.create_connection(("127.0.0.1", sim.port), timeout=WAIT))
            bus = sim.python_can()
            peer = RawClient(sim.port)
            peer.handshake(sim.bus_name)
            time.sleep(0.1)
            bus.send(can.Message(arbitration_id=0x42, data=b"\x07", is_extended_id=False))
            self.assertEqual(parse_frame(peer.message()), (0x42, b"\x07", False))
            peer.close()
            bus.shutdown()
            self.assertIsNone(sim.bridge.poll())
        finally:
            for connection in idle:
                connection.close()
            sim.close()

    def test_random_bytes_leave_the_bridge_serving(self):
        import random
        rng = random.Random(18)
        sim = Simulation()
        try:
            for i in range(20):
                client = RawClient(sim.port)
                try:
                    if i % 2:
                        client.handshake(sim.bus_name)
                    noise = bytes(rng.choice(b"<> sendframe0123456789ABCDEF\n\x00\xff") if i % 4 < 2
                                  else rng.randrange(256) for _ in range(4096))
                    client.send(noise)
                except (ConnectionResetError, BrokenPipeError):
                    pass  # the bridge may end the connection in the middle
                finally:
                    client.close()
            last = RawClient(sim.port)
            last.handshake(sim.bus_name)
            last.send(b"< echo >")
            self.assertEqual(last.message(), "< echo >")
            last.close()
            self.assertIsNone(sim.bridge.poll())
        finally:
            sim.close()

    def test_a_flooding_client_costs_a_pausing_reader_no_frame(self):
        # Without wire timing the flooder sends as fast as TCP lets it. The
        # python-can reader reads well but pauses for 3 s once, as a busy
        # tool does: far longer than the sockets' buffers and its queue in the
        # bridge last at the flood's rate. The bridge holds the flooder back
        # meanwhile, and the reader loses nothing.
        count = 50000
        sim = Simulation()
        try:
            reader = sim.python_can()
            flooder = RawClient(sim.port)
            flooder.handshake(sim.bus_name)
            time.sleep(0.1)
            blob = b"".join(b"< send %X 8 %x 1 2 3 4 5 6 7 >" % (0x100 + (i & 0xFF), i & 0xFF) for i in range(count))
            sending = threading.Thread(target=flooder.send, args=(blob,), daemon=True)
            sending.start()
            got = 0
            deadline = time.monotonic() + 120
            while got < count and time.monotonic() < deadline:
                message = reader.recv(5.0)
                if message is None:
                    break
                self.assertEqual(message.arbitration_id, 0x100 + (got & 0xFF), "frame %d" % got)
                got += 1
                if got == 1000:
                    time.sleep(3.0)
            sending.join(timeout=30)
            self.assertEqual(count - got, 0, "frames lost by the reading client")
            reader.shutdown()
            flooder.close()
            summary = sim.stop_bridge()
            self.assertIn("%d frames to clients, %d frames from clients, 0 lost" % (count, count), summary)
            held = int(re.search(r"(\d+) held back for the bus", summary).group(1))
            self.assertGreater(held, 0, summary)  # the flooder was slowed down
        finally:
            sim.close()


class PythonCanToolsTest(unittest.TestCase):
    """python-can's own command-line logger and player through the bridge."""

    def tool(self, sim, module, *args):
        return subprocess.Popen(
            [sys.executable, "-m", module, "-i", "socketcand", "-c", sim.bus_name, "--host=127.0.0.1",
             "--port=%d" % sim.port] + list(args),
            env=dict(sim.env, PYTHONUNBUFFERED="1"), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, bufsize=0)

    def test_logger_and_player(self):
        frames = [(0x123, b"\x11\x22\x33"), (0x7FF, b""), (0x1ABCDEF0, bytes(range(8))), (0x080, b"\x00")]
        sim = Simulation()
        work = tempfile.TemporaryDirectory()
        try:
            peer = RawClient(sim.port)
            peer.handshake(sim.bus_name)
            log_path = os.path.join(work.name, "logged.log")
            logger = self.tool(sim, "can.logger", "-f", log_path)
            sim.processes.append(logger)
            self.assertIsNotNone(wait_for_output(logger.stdout, "Can Logger", 60))
            time.sleep(0.2)
            for ident, data in frames:
                peer.send(b"< send %X %d %s >" % (ident, len(data), b" ".join(b"%x" % b for b in data)))
                time.sleep(0.05)
            time.sleep(0.5)
            logger.send_signal(signal.SIGINT)
            logger.wait(timeout=30)
            logged = [(m.arbitration_id, bytes(m.data)) for m in can.CanutilsLogReader(log_path)]
            self.assertEqual(logged, frames)

            # The player sends the logged frames back with their gaps.
            player = self.tool(sim, "can.player", log_path)
            sim.processes.append(player)
            played = [parse_frame(peer.message())[:2] for _ in frames]
            player.wait(timeout=30)
            self.assertEqual(player.returncode, 0)
            self.assertEqual(played, frames)
            peer.close()
        finally:
            sim.close()
            work.cleanup()


class ProgramTest(unittest.TestCase):
    USAGE_CASES = [
        (["--bogus"], 2, "unknown option --bogus"),
        (["--listen", "nohost"], 2, "--listen takes ADDR:PORT"),
        (["--listen", "127.0.0.1:70000"], 2, "--listen takes ADDR:PORT"),
        (["--framing", "tight"], 2, "--framing takes separated or standard"),
        (["--rate", "2000"], 2, "--rate"),
        (["--count", "0"], 2, "--count"),
        (["--handshake-timeout", "soon"], 2, "--handshake-timeout"),
        (["--idle-limit", "-1"], 2, "--idle-limit"),
        (["--help"], 0, "Examples:"),
    ]

    def test_options(self):
        for args, status, text in self.USAGE_CASES:
            with self.subTest(" ".join(args)):
                run = subprocess.run([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-bridge.exe")] + args,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)

    # (listen, --allow-remote, exit status, text of standard output or error); the address check
    # comes before the bind, so 192.0.2.1 (an address of no host) is refused, never bound.
    REMOTE_CASES = [
        ("0.0.0.0:0", False, 2, "error: 0.0.0.0:0 is not a loopback address"),
        ("192.0.2.1:29536", False, 2, "Give --allow-remote"),
        ("0.0.0.0:0", True, 0, "accepting connections from any host that can reach port "),
        ("127.0.0.1:0", False, 0, "accepting connections from this computer only"),
        ("127.0.0.2:0", True, 0, "accepting connections from this computer only"),
    ]

    def test_serves_beyond_loopback_only_when_allowed_and_says_who_may_connect(self):
        for listen, allow, status, text in self.REMOTE_CASES:
            with self.subTest(listen=listen, allow_remote=allow):
                run = subprocess.run([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-bridge.exe"), "--listen",
                                      listen, "--ignore-stdin", "--duration", "300"]
                                     + (["--allow-remote"] if allow else []),
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)
                self.assertEqual("listening on" in run.stdout, status == 0, run.stdout)
                if status == 0:
                    self.assertEqual("without authentication" in run.stdout, listen.startswith("0."), run.stdout)

    def test_stops_after_count_frames_and_when_the_port_is_taken(self):
        sim = Simulation(bridge_args=["--count", "3"])
        try:
            taken = subprocess.run([ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-bridge.exe"), "--listen",
                                    "127.0.0.1:%d" % sim.port, "--ignore-stdin", "--duration", "5000"],
                                   env=sim.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            self.assertEqual(taken.returncode, 1)
            self.assertIn("cannot listen", taken.stderr)
            client = RawClient(sim.port)
            client.handshake(sim.bus_name)
            client.send(b"< send 1 0 >< send 2 0 >< send 3 0 >")
            sim.bridge.wait(timeout=60)
            self.assertEqual(sim.bridge.returncode, 0)
            self.assertIn("3 frames from clients", sim.bridge.stderr.read().decode())
            client.close()
        finally:
            sim.close()


class HostAgainstPythonDeviceTest(unittest.TestCase):
    # The device is the sample of the integrators' guide, run as it stands.
    def test_host_reads_a_python_device_on_both_paths(self):
        sim = Simulation()
        try:
            device = subprocess.Popen(
                [sys.executable, ARGS.device, "--port", str(sim.port), "--channel", sim.bus_name, "--node-id", "34",
                 "--name", "python-can device", "--count", "4", "--duration", "120"],
                env=sim.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, bufsize=0)
            sim.processes.append(device)
            self.assertIsNotNone(wait_for_output(device.stdout, "ready", 30))
            for path, absent in (("channel", None), ("board", "vcinpl.dll")):
                with self.subTest(path):
                    env = dict(sim.env)
                    if absent:
                        env["KOVRANE_SIM_ABSENT"] = absent
                    host = subprocess.run(
                        [ARGS.wine_run, ARGS.host, "--dll-dir", ARGS.sim_dir_windows, "open", "125",
                         "sdo-upload", "34", "1008", "0", "sdo-upload", "34", "1000", "0", "close"],
                        env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                    self.assertEqual(host.returncode, 0, host.stdout + host.stderr)
                    self.assertIn('text: "python-can device"', host.stdout)
                    self.assertIn("4 bytes (expedited)", host.stdout)
            device.wait(timeout=30)
            self.assertEqual(device.returncode, 0)
            self.assertIsNotNone(wait_for_output(device.stdout, "stopped after 4 uploads", 10))
        finally:
            sim.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--device", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                                         "docs", "samples", "python_sdo_device.py"))
    ARGS, rest = parser.parse_known_args()
    # python-can 4.1 warns of every read that ends inside a message; the
    # bridge's framing makes those harmless.
    logging.getLogger("can.interfaces.socketcand.socketcand").setLevel(logging.ERROR)
    ARGS.sim_dir_windows = windows_path(ARGS.sim_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
