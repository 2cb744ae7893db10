#!/usr/bin/python3
"""Figures of kovrane-bridge, taken from the Linux side as a CAN tool sees it.

  - bridge_frames_per_s: 8-byte frames that one client sends and another
    receives through the bridge (in through one port, out through another),
    sustained, with every frame checked and none lost, with the simulated
    node on the bus (it takes only its own identifiers through the bus's
    acceptance filters);
  - bridge_frames_per_s_no_node: the same with nothing else on the bus;
  - bridge_frames_per_s_node_unfiltered: the same with a node whose filters
    are off (KOVRANE_SIM_FILTERS=off: it is woken for every frame, as nodes
    were before the filters), and the ratio of the two node figures;
  - bridge_node_round_trip_p50/_p99: an SDO request from Linux through the
    bridge to the simulated node and its answer back to Linux;
  - bridge_flood_frames_lost: a client floods the bus as fast as TCP lets it
    (no window) while a python-can client reads: the frames the reader did
    not get (target 0), and bridge_flood_frames_per_s, the rate at which the
    bridge took the flooder's frames;
  - bridge_pause_1s/2s/3s_lost: the same beside a python-can reader that
    pauses for 1, 2 or 3 s after every 5,000 of 20,000 frames (target 0);
  - the floors, in the same run and in turns with the figures they are the
    floors of (three rounds, medians): tcp_relay_frames_per_s, the same stream of
    frame messages through a wine process that relays TCP with 64 KB reads
    (kovrane-bench --tcp-relay), and bridge_over_relay (target >= 0.5);
    tcp_echo_p50, a message to a wine TCP echo and back, bus_node_round_trip_p50,
    the SDO request to the node on the bus alone (kovrane-bench
    --node-round-trips), and bridge_round_trip_over_floor, the bridge's SDO
    round trip over their sum (target <= 1.3);
  - bridge_connect_ms / bridge_connect_storm_ms: a raw client's connect and
    handshake with nothing else, and with 1,000 idle connections open
    (target below 100 ms).

Prints a table, then one line per figure ("name value unit"), as
kovrane-bench does. Run by scripts/bench.sh after the benchmark, or:

    quality/bench/bridge_bench.py --wine-run build/release/wine-run.sh --sim-dir build/release/sim [--quick]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time

# The harness shared with the other tests and the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness"))
from child_output import drain, wait_for_output  # noqa: E402
from sim_rig import bridge_command, bridge_port, bus_environment, node_command  # noqa: E402

THROUGHPUT_TARGET = 15000.0  # 8-byte frames/s: twice the worst case of a 1 Mbit/s line
RELAY_SHARE_TARGET = 0.5     # bridge frames/s over the TCP relay's
ROUND_TRIP_TARGET = 1.3      # bridge SDO round trip over a TCP echo plus the bus round trip
CONNECT_TARGET_MS = 100.0    # connect and handshake beside 1,000 idle connections
WINDOW = 768                 # frames in flight between the two clients (a multiple of the bridge's batches)
STORM = 1000                 # idle connections of the connection storm
ROUNDS = 3                   # turns of each figure and its floor


class Client:
    """A socketcand client in raw mode on a plain socket (channel None: a plain TCP connection)."""

    def __init__(self, port, channel):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""
        if channel is None:
            return
        assert self.sock.recv(256) == b"< hi >"
        self.sock.sendall(b"< open %s >" % channel.encode())
        assert self.sock.recv(256) == b"< ok >"
        self.sock.sendall(b"< rawmode >")
        assert self.sock.recv(256) == b"< ok >"

    def frames(self):
        """The frame messages that have come, as (id, data hex) pairs; blocks for the first."""
        while b">" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the bridge closed the connection")
            self.pending += chunk
        end = self.pending.rindex(b">") + 1
        text, self.pending = self.pending[:end], self.pending[end:]
        return re.findall(rb"< frame ([0-9A-F]+) [0-9.]+ ([0-9A-F]*) >", text)


def median(values):
    return sorted(values)[len(values) // 2]


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, max(0, int(round(p * len(ordered) + 0.5)) - 1))]


def frame_message(i):
    """The frame message that the bridge writes for the i-th frame of a stream (sent as is through the relay)."""
    return b"< frame %03X 0.000000 %016X >" % (0x100 + (i & 0xFF), i)


def send_message(i):
    return b"< send %X 8 %s >" % (0x100 + (i & 0xFF), b" ".join(b"%02X" % b for b in i.to_bytes(8, "big")))


def measure_throughput(port, channel, count, message=send_message):
    """Frames/s from one client to another through the bridge (channel None: through the TCP relay)."""
    sender, receiver = Client(port, channel), Client(port, channel)
    time.sleep(0.1)
    received = [0]
    wrong = [0]
    done = threading.Event()

    def read():
        try:
            while received[0] < count:
                for ident, data in receiver.frames():
                    expected = received[0]
                    if int(ident, 16) != 0x100 + (expected & 0xFF) or data != b"%016X" % expected:
                        wrong[0] += 1
                    received[0] += 1
        except (EOFError, OSError, socket.timeout):
            pass
        done.set()

    # The stream is made before the clock starts: the two kinds of message
    # cost the client very different times to format (the send message's 8
    # data bytes 4 times the frame message's), which would measure the client.
    size = len(message(0))
    stream = memoryview(b"".join(message(i) for i in range(count)))
    assert len(stream) == size * count, "messages of one size"
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    start = time.monotonic()
    sent = 0
    while sent < count and not done.is_set():
        if sent - received[0] >= WINDOW:
            time.sleep(0.0002)
            continue
        burst = min(count - sent, WINDOW - (sent - received[0]), 128)
        sender.sock.sendall(stream[sent * size:(sent + burst) * size])
        sent += burst
    done.wait(60)
    elapsed = time.monotonic() - start
    sender.sock.close()
    receiver.sock.close()
    return received[0] / elapsed, count - received[0], wrong[0]


def measure_flood(port, channel, count, pause_every=0, pause_s=0.0):
    """Frames a python-can reader misses beside a flooder, and the rate the flood was taken at."""
    import logging
    import can  # Debian's python3-can, as the integrators' clients use it
    # python-can 4.1 warns of every read that ends inside a message; the
    # bridge's framing makes those harmless.
    logging.getLogger("can.interfaces.socketcand.socketcand").setLevel(logging.ERROR)
    reader = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel=channel)
    flooder = Client(port, channel)
    time.sleep(0.1)
    blob = b"".join(b"< send %X 8 %x 1 2 3 4 5 6 7 >" % (0x100 + (i & 0xFF), i & 0xFF) for i in range(count))
    start = time.monotonic()
    sending = threading.Thread(target=flooder.sock.sendall, args=(blob,), daemon=True)
    sending.start()
    got = 0
    while got < count:
        message = reader.recv(2.0 + pause_s)
        if message is None:
            break
        got += 1
        if pause_every and got % pause_every == 0:
            time.sleep(pause_s)  # a busy tool that stops reading for a while
    sending.join(timeout=60)
    elapsed = time.monotonic() - start
    flooder.sock.close()
    reader.shutdown()
    return count - got, count / elapsed


def measure_echo(port, samples):
    """A socketcand-sized message to the TCP echo and back, p50 in us."""
    client = Client(port, None)
    message = b"< send 605 8 40 00 10 00 00 00 00 00 >"
    trips = []
    for _ in range(samples):
        start = time.monotonic()
        client.sock.sendall(message)
        back = b""
        while len(back) < len(message):
            back += client.sock.recv(65536)
        trips.append((time.monotonic() - start) * 1e6)
    client.sock.close()
    return percentile(trips, 0.5)


def measure_connect(port, channel, samples=20):
    """A raw client's connect and handshake, median in ms."""
    times = []
    for _ in range(samples):
        start = time.monotonic()
        client = Client(port, channel)
        times.append((time.monotonic() - start) * 1000.0)
        client.sock.close()
    return percentile(times, 0.5)


def measure_connect_storm(port, channel):
    """The same beside STORM idle connections that never say a word."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    idle = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(STORM)]
    try:
        time.sleep(0.5)
        return measure_connect(port, channel, 5)
    finally:
        for connection in idle:
            connection.close()


def start_floor(args, env, mode):
    """kovrane-bench in one of its floor modes; returns the process and its TCP port."""
    process = subprocess.Popen([args.wine_run, os.path.join(args.sim_dir, "..", "bin", "kovrane-bench.exe"), mode],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               bufsize=0)
    found = wait_for_output(process.stdout, r"listening on (\d+)", 60)
    if found is None:
        process.kill()
        raise RuntimeError("kovrane-bench %s did not start" % mode)
    return process, int(found.group(1))


def measure_relay(args, env, count):
    relay, port = start_floor(args, env, "--tcp-relay")
    try:
        return measure_throughput(port, None, count, frame_message)[0]
    finally:
        relay.wait(timeout=60)


def measure_tcp_echo(args, env, samples):
    echo, port = start_floor(args, env, "--tcp-echo")
    try:
        return measure_echo(port, samples)
    finally:
        echo.wait(timeout=60)


def measure_bus_round_trip(args, env, samples):
    """The SDO round trip to node 5 on the bus alone, p50 in us, from a wine process on the bus."""
    run = subprocess.run([args.wine_run, os.path.join(args.sim_dir, "..", "bin", "kovrane-bench.exe"),
                          "--node-round-trips", "5", str(samples)], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    found = re.search(r"p50 ([0-9.]+)", run.stdout)
    if run.returncode != 0 or found is None:
        raise RuntimeError("kovrane-bench --node-round-trips failed: %s" % run.stderr)
    return float(found.group(1))


def measure_round_trip(port, channel, samples):
    client = Client(port, channel)
    time.sleep(0.1)
    trips = []
    for _ in range(samples):
        start = time.monotonic()
        client.sock.sendall(b"< send 605 8 40 00 10 00 00 00 00 00 >")
        answered = False
        while not answered:
            answered = any(ident == b"585" for ident, _ in client.frames())
        trips.append((time.monotonic() - start) * 1e6)
    client.sock.close()
    return percentile(trips, 0.5), percentile(trips, 0.99)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    frames = 20000 if args.quick else 100000
    samples = 200 if args.quick else 2000

    bus = "kovrane-bridge-bench-%d" % os.getpid()
    env = bus_environment(bus)
    bridge = None
    node = None

    def start_node(extra_env):
        started = subprocess.Popen([args.wine_run] + node_command(args.sim_dir, "--node-id", "5", "--duration", "600000"),
                                   env=dict(env, **extra_env),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   bufsize=0)
        if wait_for_output(started.stdout, "ready", 60) is None:
            started.kill()
            started.wait(timeout=60)
            return None
        drain(started.stdout)  # it reports every request
        return started

    def stop_node(running):
        running.stdin.write(b"quit\n")  # it lets go of its port before the next node comes
        running.stdin.flush()
        running.wait(timeout=60)

    try:
        bridge = subprocess.Popen([args.wine_run] + bridge_command(args.sim_dir, 600000), env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        try:
            port = bridge_port(bridge)
        except RuntimeError as error:
            print("bridge_bench: %s" % error, file=sys.stderr)
            return 1
        measure_throughput(port, bus, frames // 10)  # warms the bridge and the bus up for the three runs
        alone, missing, wrong = measure_throughput(port, bus, frames)
        node = start_node({"KOVRANE_SIM_FILTERS": "off"})
        if node is None:
            print("bridge_bench: the node did not start", file=sys.stderr)
            return 1
        unfiltered, missed, mistaken = measure_throughput(port, bus, frames)
        missing, wrong = missing + missed, wrong + mistaken
        stop_node(node)
        node = start_node({})
        if node is None:
            print("bridge_bench: the node did not start", file=sys.stderr)
            return 1
        # Each figure and its floor are taken in turns, ROUNDS times, so that
        # a change of the machine's load meets both alike; the medians count.
        rates, relay_rates, trips, trip_p99s, bus_trips, echo_trips = [], [], [], [], [], []
        for _ in range(ROUNDS):
            rate, missed, mistaken = measure_throughput(port, bus, frames)
            missing, wrong = missing + missed, wrong + mistaken
            rates.append(rate)
            relay_rates.append(measure_relay(args, env, frames))
            p50, p99 = measure_round_trip(port, bus, samples)
            trips.append(p50)
            trip_p99s.append(p99)
            bus_trips.append(measure_bus_round_trip(args, env, samples))
            echo_trips.append(measure_tcp_echo(args, env, samples))
        rate, relay_rate = median(rates), median(relay_rates)
        p50, p99, bus_p50, echo_p50 = median(trips), median(trip_p99s), median(bus_trips), median(echo_trips)
        relay_share = median([r / f for r, f in zip(rates, relay_rates)])
        trip_ratio = median([t / (e + b) for t, e, b in zip(trips, echo_trips, bus_trips)])
        flood_lost, flood_rate = measure_flood(port, bus, frames // 2)
        pause_lost = [measure_flood(port, bus, 20000, 5000, seconds)[0] for seconds in (1.0, 2.0, 3.0)]
        connect_ms = measure_connect(port, bus)
        storm_ms = measure_connect_storm(port, bus)
        bridge.stdin.write(b"quit\n")
        bridge.stdin.flush()
        # The summary line, read up to itself: a wine process that the bridge
        # started (the prefix's own, when it was not up) may hold the pipe open.
        found = wait_for_output(bridge.stderr, r"(\d+) lost to a full queue", 60)
        bridge.wait(timeout=60)
        if found is None:
            print("bridge_bench: the bridge gave no summary", file=sys.stderr)
            return 1
        lost = int(found.group(1))
    finally:
        for process in (bridge, node):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(timeout=60)

    figures = [
        ("bridge_frames_per_s", rate, "frames/s",
         "8-byte frames client -> bridge -> bus -> bridge -> client, sustained (target >= %d)" % THROUGHPUT_TARGET),
        ("bridge_frames_per_s_no_node", alone, "frames/s", "the same with nothing else on the bus"),
        ("bridge_frames_per_s_node_unfiltered", unfiltered, "frames/s",
         "the same with a node that is woken for every frame (no acceptance filters)"),
        ("bridge_node_filter_gain", rate / unfiltered if unfiltered > 0 else 0.0, "x",
         "frames/s with the node's filters over frames/s without them"),
        ("bridge_frames_lost", missing + wrong + lost, "frames", "missing, wrong or overrun frames, all runs (target 0)"),
        ("bridge_node_round_trip_p50", p50, "us", "SDO request Linux -> bridge -> node -> Linux, median"),
        ("bridge_node_round_trip_p99", p99, "us", "the same, 99th percentile"),
        ("bridge_flood_frames_lost", flood_lost, "frames",
         "frames a python-can reader missed beside a client that floods (target 0)"),
        ("bridge_flood_frames_per_s", flood_rate, "frames/s", "the flooder's frames as the bridge took them"),
        ("bridge_pause_1s_lost", pause_lost[0], "frames",
         "of 20,000 beside a flooder, a python-can reader pausing 1 s every 5,000 (target 0)"),
        ("bridge_pause_2s_lost", pause_lost[1], "frames", "the same, 2 s pauses (target 0)"),
        ("bridge_pause_3s_lost", pause_lost[2], "frames", "the same, 3 s pauses (target 0)"),
        ("tcp_relay_frames_per_s", relay_rate, "frames/s",
         "the same frame messages through a wine TCP relay with 64 KB reads (floor)"),
        ("bridge_over_relay", relay_share, "ratio",
         "bridge_frames_per_s over the relay's, median of the rounds (target >= %g)" % RELAY_SHARE_TARGET),
        ("tcp_echo_p50", echo_p50, "us", "a 38-byte message to a wine TCP echo and back, median (floor)"),
        ("bus_node_round_trip_p50", bus_p50, "us", "the SDO request to the node on the bus alone, median (floor)"),
        ("bridge_round_trip_over_floor", trip_ratio, "ratio",
         "bridge_node_round_trip_p50 over tcp_echo_p50 + bus_node_round_trip_p50, median of the rounds (target <= %g)"
         % ROUND_TRIP_TARGET),
        ("bridge_connect_ms", connect_ms, "ms", "a raw client's connect and handshake, median"),
        ("bridge_connect_storm_ms", storm_ms, "ms",
         "the same beside %d idle connections (target < %g)" % (STORM, CONNECT_TARGET_MS)),
    ]
    print("kovrane-bridge from Linux (%d frames a run, %d round trips)\n" % (frames, samples))
    for name, value, unit, meaning in figures:
        print("%-30s %12.6g %-9s %s" % (name, value, unit, meaning))
    print()
    for name, value, unit, _ in figures:
        print("%s %.6g %s" % (name, value, unit))
    checks = [rate >= THROUGHPUT_TARGET, missing + wrong + lost == 0, flood_lost == 0, sum(pause_lost) == 0,
              relay_share >= RELAY_SHARE_TARGET, trip_ratio <= ROUND_TRIP_TARGET, storm_ms < CONNECT_TARGET_MS]
    print("\ntargets missed: %d" % checks.count(False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
