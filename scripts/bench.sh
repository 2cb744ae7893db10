#!/usr/bin/env bash
# Builds KOVRANE.dll, the stand-ins and the benchmark, and runs the benchmark
# under wine in the build's own prefix. Sets up a fresh Debian machine first
# (scripts/setup.sh). Arguments go to the benchmark (--quick: a short run).
# What the figures mean: docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kovrane-bench kovrane-bridge kovrane-node

root=$PWD
prefix=$root/build/release/wineprefix
trap '"$root"/scripts/wine-prefix.sh stop "$prefix"' EXIT
scripts/wine-prefix.sh start "$prefix"
cd build/release/bin
WINEPREFIX=$prefix WINEDEBUG=-all ../wine-run.sh ./kovrane-bench.exe "$@"
echo
# The bridge's figures, from the Linux side (quality/bench/bridge_bench.py).
quick=; for arg in "$@"; do [ "$arg" = --quick ] && quick=--quick; done
WINEPREFIX=$prefix /usr/bin/python3 "$root/quality/bench/bridge_bench.py" --wine-run ../wine-run.sh --sim-dir ../sim $quick
