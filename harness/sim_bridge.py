"""The socketcand bridge on a bus of a test's own, as the Python tests and the benchmark start it."""

import os

from child_output import wait_for_output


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
