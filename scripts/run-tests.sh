#!/usr/bin/env bash
# Builds KOVRANE.dll, the stand-ins and the tests, and runs every test under
# wine. Sets up a fresh Debian machine first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release

prefix=$PWD/build/release/wineprefix
trap 'scripts/wine-prefix.sh stop "$prefix" || exit 1' EXIT
scripts/wine-prefix.sh start "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
ctest --preset release "$@"
