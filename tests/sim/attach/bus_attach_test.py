#!/usr/bin/python3
"""How the tools come onto the simulated bus: one rule of bus names, held by
the hub and by every tool (--bus NAME and KOVRANE_SIM_BUS), the bridge
serving the name that the bus has, and what every program says when all 16
ports of the bus are taken. Every case runs on a bus of its own.

    bus_attach_test.py --wine-run W --sim-dir D --host H --holder P [unittest args, e.g. -k BusName]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

import can

# The harness shared with the other tests and the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from child_output import drain, wait_for_output  # noqa: E402
from sim_rig import SimRig, bus_environment, windows_path  # noqa: E402

ARGS = None
RULE = "a bus name is 1 to 63 characters, each a letter, a digit, '-', '_' or '.'"
LOG = "(1.000000) can0 123#11\n"


def tools(log_file):
    """Each simulation tool as it comes onto the bus, with arguments that stop it soon."""
    sim = ARGS.sim_dir
    return [
        ("node", [os.path.join(sim, "kovrane-node.exe"), "--ignore-stdin", "--duration", "3000"]),
        ("logger", [os.path.join(sim, "kovrane-buslog.exe"), "--ignore-stdin", "--duration", "3000"]),
        ("replay", [os.path.join(sim, "kovrane-buslog.exe"), "--ignore-stdin", "--replay", log_file]),
        ("bridge", [os.path.join(sim, "kovrane-bridge.exe"), "--ignore-stdin", "--listen", "127.0.0.1:0",
                    "--duration", "3000"]),
        ("busctl", [os.path.join(sim, "kovrane-busctl.exe"), "status"]),
    ]


def run(command, env, cwd=None):
    done = subprocess.run([ARGS.wine_run] + command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace", timeout=60)
    return done.returncode, done.stdout + done.stderr


class BusNameTest(unittest.TestCase):
    # Names outside the rule: empty, a blank, one character too long, a path,
    # a colon, a backslash.
    BAD = ["", "two words", "n" * 64, "bus/1", "bus:1", "bus\\1"]

    def test_every_tool_refuses_a_name_outside_the_rule_with_the_rule(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "one.log"), "w") as log:
                log.write(LOG)
            env = bus_environment("bus-name-test-%d" % os.getpid())
            for name, command in tools("one.log"):
                for bad in self.BAD:
                    with self.subTest(tool=name, bus=bad, given="--bus"):
                        # --bus goes before the command of kovrane-busctl.
                        status, output = run(command[:1] + ["--bus", bad] + command[1:], env, cwd=work)
                        self.assertEqual(status, 2, output)
                        self.assertIn("--bus: '%s" % bad[:20], output)
                        self.assertIn("is not a bus name: " + RULE, output)
                    if bad == "":
                        continue  # an empty KOVRANE_SIM_BUS is the default bus
                    with self.subTest(tool=name, bus=bad, given="KOVRANE_SIM_BUS"):
                        status, output = run(command, dict(env, KOVRANE_SIM_BUS=bad), cwd=work)
                        self.assertEqual(status, 2, output)
                        self.assertIn("KOVRANE_SIM_BUS: '%s" % bad[:20], output)
                        self.assertIn("is not a bus name: " + RULE, output)

    def test_the_bridge_serves_the_longest_name_that_the_node_is_on(self):
        # 63 characters, the longest name, with every kind of character the rule allows.
        sim = SimRig(ARGS.wine_run, ARGS.sim_dir, "x")
        sim.bus_name = ("Az09-_." + "b" * 63)[:63]
        sim.env = bus_environment(sim.bus_name)
        try:
            node = sim.start_node("--node-id", "5", "--heartbeat", "50", "--duration", "60000", "--ignore-stdin")
            self.assertIsNotNone(wait_for_output(node.stdout, "on bus '%s'" % sim.bus_name, 60))
            drain(node.stdout)
            sim.start_bridge(60000, "--ignore-stdin")
            bus = sim.connect()  # python-can opens the channel by the rig's name: the bridge serves it
            heartbeat = None
            for _ in range(20):
                message = bus.recv(2)
                if message is not None and message.arbitration_id == 0x705:
                    heartbeat = message
                    break
            self.assertIsNotNone(heartbeat, "the node's heartbeat did not come through the bridge")
        finally:
            sim.close()

    def test_the_bus_option_chooses_the_bus(self):
        # The node on one bus by --bus, the logger on it by KOVRANE_SIM_BUS: the
        # logger hears the node's boot-up.
        bus = "bus-option-test-%d" % os.getpid()
        env = bus_environment("other-bus-%d" % os.getpid())
        with tempfile.TemporaryDirectory() as work:
            logger = subprocess.Popen(
                [ARGS.wine_run, os.path.join(ARGS.sim_dir, "kovrane-buslog.exe"), "--ignore-stdin", "--count", "1",
                 "--duration", "30000", "--output", "boot.log"],
                env=dict(env, KOVRANE_SIM_BUS=bus), cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE)
            try:
                self.assertIsNotNone(wait_for_output(logger.stderr, "logging bus '%s'" % bus, 60))
                status, output = run([os.path.join(ARGS.sim_dir, "kovrane-node.exe"), "--bus", bus, "--node-id", "7",
                                      "--ignore-stdin", "--duration", "500"], env)
                self.assertEqual(status, 0, output)
                self.assertIn("on bus '%s'" % bus, output)
                logger.wait(timeout=60)
            finally:
                if logger.poll() is None:
                    logger.kill()
                    logger.wait()
            self.assertEqual(logger.returncode, 0)
            with open(os.path.join(work, "boot.log")) as log:
                self.assertIn(" can0 707#00", log.read())


class AllPortsTakenTest(unittest.TestCase):
    def test_every_program_names_the_holders_of_a_full_bus(self):
        sim = SimRig(ARGS.wine_run, ARGS.sim_dir, "full-bus")
        try:
            holder = sim.start([ARGS.holder, "16", "port holder"], stdin=subprocess.PIPE)
            found = wait_for_output(holder.stdout, r"holding 16 ports as process (\d+)", 60)
            self.assertIsNotNone(found, "the holder did not take the ports")
            pid = found.group(1)
            taken = "all 16 ports of bus '%s' are taken: port 0 by port holder (process %s, sim_port_holder.exe)" \
                % (sim.bus_name, pid)
            with tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "one.log"), "w") as log:
                    log.write(LOG)
                for name, command in tools("one.log"):
                    with self.subTest(tool=name):
                        status, output = run(command, sim.env, cwd=work)
                        if name == "busctl":
                            # It attaches no port: it shows the sixteen.
                            self.assertEqual(status, 0, output)
                            self.assertIn("16 port(s) open", output)
                            continue
                        self.assertEqual(status, 1, output)
                        self.assertIn("error: " + taken, output)
                        self.assertIn("port 15 by port holder (process %s, sim_port_holder.exe)" % pid, output)
                with self.subTest(tool="console"):
                    # The host reaches the bus through the stand-in of the channel library.
                    status, output = run([ARGS.host, "--dll-dir", windows_path(ARGS.sim_dir, ARGS.wine_run),
                                          "open", "125"], sim.env)
                    self.assertEqual(status, 1, output)
                    self.assertIn(taken, output)
                    self.assertNotIn("the interface refused it", output)
            holder.stdin.close()
            holder.wait(timeout=60)
        finally:
            sim.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--holder", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
