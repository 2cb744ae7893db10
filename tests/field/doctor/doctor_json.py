#!/usr/bin/python3
"""The doctor's --json output read back by Python's own JSON parser.

Runs kovrane-host doctor against the simulation's stand-ins (nothing wrong)
and against an empty folder (no vendor library), and checks that each output
parses, that every finding carries its four fields, and that the counts, the
verdict and the exit status agree.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# The harness shared with the other tests and the benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from sim_rig import windows_path  # noqa: E402

SEVERITIES = {"error", "warning", "note"}


def doctor(args, dll_dir):
    result = subprocess.run([args.wine_run, args.host, "doctor", "--dll-dir", dll_dir, "--rate", "125", "--json"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    return result.returncode, json.loads(result.stdout)


def check(report, status):
    problems = []
    for finding in report["findings"]:
        if set(finding) - {"reg"} != {"severity", "subject", "found", "fix"}:
            problems.append("fields of %r" % finding)
        if finding["severity"] not in SEVERITIES:
            problems.append("severity of %r" % finding)
        if finding["severity"] != "note" and not finding["fix"]:
            problems.append("no fix in %r" % finding)
    errors = sum(f["severity"] == "error" for f in report["findings"])
    warnings = sum(f["severity"] == "warning" for f in report["findings"])
    if (report["errors"], report["warnings"]) != (errors, warnings):
        problems.append("counts %r against %r" % ((report["errors"], report["warnings"]), (errors, warnings)))
    if status != (1 if errors else 0):
        problems.append("exit status %d with %d errors" % (status, errors))
    if (errors == 0 and warnings == 0) != (report["verdict"] == "no problems found"):
        problems.append("verdict %r" % report["verdict"])
    for key in ("path", "channelLibrary", "boardLibrary", "configuration", "boardType", "rate", "runsAt"):
        if key not in report["prediction"]:
            problems.append("prediction lacks %s" % key)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()

    failures = []
    status, healthy = doctor(args, windows_path(args.sim, args.wine_run))
    failures += ["stand-ins: " + p for p in check(healthy, status)]
    if healthy["errors"] != 0 or healthy["prediction"]["path"] != "channel first":
        failures.append("stand-ins: %r" % healthy)
    with tempfile.TemporaryDirectory() as empty:
        status, broken = doctor(args, windows_path(empty, args.wine_run))
    failures += ["empty folder: " + p for p in check(broken, status)]
    if broken["errors"] == 0 or broken["prediction"]["path"] != "board blocked":
        failures.append("empty folder: %r" % broken)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
