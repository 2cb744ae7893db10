#!/usr/bin/python3
"""Numbers on the tools' command lines as a hostile user types them: every
program takes ports, rates, counts and times in decimal ASCII digits only,
with no more digits than the largest value has, and refuses an argument that
the system's code page cannot carry (a full-width digit would arrive as an
ASCII one). Each is a usage error: exit status 2, with the message.

    typed_arguments_test.py --wine-run W --sim-dir D --bin-dir B
"""
import argparse
import os
import subprocess
import sys

LOOK_ALIKE = "holds the character U+FF11, which this system's code page"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--sim-dir", required=True)
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    sim = lambda name: os.path.join(args.sim_dir, name)  # noqa: E731
    host = os.path.join(args.bin_dir, "kovrane-host.exe")
    trace = os.path.join(args.bin_dir, "kovrane-trace.exe")
    # program and arguments, the text the refusal holds
    cases = [
        ([sim("kovrane-busctl.exe"), "plug", "\uff11"], LOOK_ALIKE),
        ([sim("kovrane-busctl.exe"), "plug", "0x1"], "'0x1' is not a port (a decimal number from 0 to 15"),
        ([sim("kovrane-busctl.exe"), "plug", "00000000000000000001"], "is not a port"),
        ([sim("kovrane-busctl.exe"), "error-frames", "\uff15\uff10"], LOOK_ALIKE.replace("FF11", "FF15")),
        ([sim("kovrane-node.exe"), "--node-id", "\uff11"], LOOK_ALIKE),
        ([sim("kovrane-node.exe"), "--node-id", "0x5"], "--node-id: '0x5' is not a decimal number"),
        ([sim("kovrane-node.exe"), "--node-id", "0005"], "--node-id: '0005' has too many digits (1 to 127)"),
        ([sim("kovrane-node.exe"), "--device", "a.eds:0005"], "node-id '0005' has too many digits (1 to 127)"),
        ([sim("kovrane-buslog.exe"), "--count", "00000000001"], "--count: '00000000001' has too many digits"),
        ([sim("kovrane-buslog.exe"), "--rate", "0x7D"], "--rate: '0x7D' is not a decimal number"),
        ([sim("kovrane-buslog.exe"), "--duration", "\uff11\uff10\uff10"], LOOK_ALIKE),
        ([sim("kovrane-bridge.exe"), "--listen", "127.0.0.1:0x10"], "a decimal port (0 to 65535)"),
        ([sim("kovrane-bridge.exe"), "--listen", "127.0.0.1:000029536"], "a decimal port (0 to 65535)"),
        ([sim("kovrane-bridge.exe"), "--listen", "127.0.0.1:+80"], "a decimal port (0 to 65535)"),
        ([sim("kovrane-bridge.exe"), "--listen", "127.0.0.1:\uff18\uff10"], LOOK_ALIKE.replace("FF11", "FF18")),
        ([host, "open", "0x7D"], "open: bit rate '0x7D' is not a decimal number"),
        ([host, "open", "0000125"], "open: bit rate 0000125 has too many digits (1 to 1000)"),
        ([host, "open", "\uff11\uff12\uff15"], LOOK_ALIKE),
        ([trace, "--pid", "0x10"], "--pid: '0x10' is not a decimal number"),
        ([trace, "--interface", "can 0"], "an interface name is 1 to 15 characters"),
    ]
    failures = []
    env = dict(os.environ, KOVRANE_SIM_BUS="typed-arguments-%d" % os.getpid())
    for command, text in cases:
        done = subprocess.run([args.wine_run] + command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", timeout=60)
        output = done.stdout + done.stderr
        if done.returncode != 2 or text not in output:
            failures.append("%r: exit %d, %r (want 2 and %r)" % (command[1:], done.returncode, output, text))
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("%d hostile arguments refused as usage errors" % len(cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
