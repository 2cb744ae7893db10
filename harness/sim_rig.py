"""The simulation as the Python tests and the benchmark start it: a bus of a
rig's own, the socketcand bridge on it (python-can on the bridge), the
simulated node, and Windows paths of Linux files for the programs under wine.
"""

import os
import subprocess

from child_output import end_programs, wait_for_output


def windows_path(path, wine_run=None):
    """The Windows form of a Linux path (winepath -w), or the path itself when winepath gives none.

    wine_run: the build's wine wrapper, so that winepath runs in the build's own prefix.
    """
    command = ([wine_run] if wine_run else []) + ["winepath", "-w", path]
    found = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, WINEDEBUG="-all"),
                           timeout=60).stdout.strip()
    return found or path


def bus_environment(bus_name):
    """The environment of programs on the bus bus_name, with every stand-in present."""
    env = dict(os.environ, KOVRANE_SIM_BUS=bus_name)
    env.pop("KOVRANE_SIM_ABSENT", None)
    return env


def bridge_command(sim_dir, duration_ms, *args):
    """kovrane-bridge on an ephemeral loopback port, stopping after duration_ms."""
    return [os.path.join(sim_dir, "kovrane-bridge.exe"), "--listen", "127.0.0.1:0", "--duration",
            str(duration_ms)] + list(args)


def bridge_port(bridge, seconds=60):
    """The port that a started bridge listens on; RuntimeError when it does not come up in time."""
    found = wait_for_output(bridge.stdout, r"listening on 127\.0\.0\.1:(\d+)", seconds)
    if found is None:
        raise RuntimeError("the bridge did not start")
    return int(found.group(1))


def node_command(sim_dir, *args):
    """kovrane-node with its arguments."""
    return [os.path.join(sim_dir, "kovrane-node.exe")] + list(args)


class SimRig:
    """A bus of its own (named after prefix, the process and a counter), and the programs started on it.

    Programs run through the wine wrapper with the bus's environment; close() ends them all and shuts
    python-can's connection.
    """

    counter = 0

    def __init__(self, wine_run, sim_dir, prefix):
        SimRig.counter += 1
        self.wine_run = wine_run
        self.sim_dir = sim_dir
        self.bus_name = "%s-%d-%d" % (prefix, os.getpid(), SimRig.counter)
        self.env = bus_environment(self.bus_name)
        self.processes = []
        self.bus = None   # python-can on the bridge, once connect() made it
        self.port = None  # the bridge's TCP port, once start_bridge() started it
        self.bridge = None

    def start(self, command, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE):
        process = subprocess.Popen([self.wine_run] + list(command), env=self.env, stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=stderr, bufsize=0)
        self.processes.append(process)
        return process

    def start_bridge(self, duration_ms, *args, stdin=subprocess.DEVNULL):
        """Starts the bridge on the rig's bus; returns its TCP port."""
        self.bridge = self.start(bridge_command(self.sim_dir, duration_ms, *args), stdin=stdin)
        self.port = bridge_port(self.bridge)
        return self.port

    def python_can(self):
        """A new python-can connection to the rig's bus through its bridge."""
        import can
        return can.Bus(interface="socketcand", host="127.0.0.1", port=self.port, channel=self.bus_name)

    def connect(self):
        """The rig's own python-can connection (self.bus)."""
        self.bus = self.python_can()
        return self.bus

    def start_node(self, *args, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE):
        return self.start(node_command(self.sim_dir, *args), stdin=stdin, stderr=stderr)

    def close(self):
        if self.bus is not None:
            self.bus.shutdown()
            self.bus = None
        end_programs(self.processes)
