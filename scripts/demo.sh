#!/usr/bin/env bash
# The main job, without hardware: a host reads the device name (object 1008h)
# of a simulated CANopen node by a segmented SDO upload through KOVRANE.dll,
# first on the channel path (vcinpl.dll), then on the board path
# (VCI11UN6.DLL, with the driver's frame trace switched on). The vendor
# libraries are the stand-ins in build/release/sim; the bus is simulated.
#
# Sets up a fresh Debian machine first (scripts/setup.sh), builds with the
# release preset and runs everything under wine in build/release/wineprefix.
# Exits non-zero when any step fails. The node's report, the bus log and the
# host's output stay in build/release/demo/.
set -uo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n== %s\n' "$*"; }
fail() {
    printf 'demo: FAILED: %s\n' "$*" >&2
    failed=1
}
failed=0

say "set-up and build"
bash scripts/setup.sh || exit 1
cmake --preset release || exit 1
cmake --build --preset release || exit 1

build=$PWD/build/release
work=$build/demo
node_id=5
rate=125
driver_key='HKLM\Software\Velmarin\Orvistar\Drivers\Standard\Settings\CANopen DSP302'
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
export KOVRANE_SIM_BUS=kovrane-demo-$$ # a bus of the demo's own
unset KOVRANE_SIM_ABSENT

say "wine prefix $WINEPREFIX"
scripts/wine-prefix.sh start "$WINEPREFIX" || exit 1
sim_dir=$(winepath -w "$build/sim" 2>/dev/null) || exit 1

rm -rf "$work"
mkdir -p "$work"
mkfifo "$work/node.in" "$work/buslog.in"

# The node and the bus logger run in the background and stop at a "quit"
# line on their standard input, which the demo keeps open until the end.
stop_background() {
    { echo quit >&3; } 2>/dev/null
    { echo quit >&4; } 2>/dev/null
    exec 3>&- 4>&-
    wait 2>/dev/null
    wine reg delete "$driver_key" /v CANMonitor /f >/dev/null 2>&1
    scripts/wine-prefix.sh stop "$WINEPREFIX"
}
trap stop_background EXIT

say "simulated node $node_id at $rate kbit/s and bus logger on bus $KOVRANE_SIM_BUS"
wine "$build/sim/kovrane-node.exe" --node-id "$node_id" --rate "$rate" <"$work/node.in" >"$work/node.out" 2>&1 &
exec 3>"$work/node.in"
wine "$build/sim/kovrane-buslog.exe" --output "$work/bus.log" <"$work/buslog.in" >/dev/null 2>"$work/buslog.err" &
exec 4>"$work/buslog.in"

wait_for() { # file text seconds
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
wait_for "$work/node.out" "ready" 60 || { fail "the node did not start"; cat "$work/node.out"; exit 1; }
wait_for "$work/buslog.err" "logging bus" 60 || { fail "the bus logger did not start"; cat "$work/buslog.err"; exit 1; }

# One host session: open the line, read 1008h, close. Frames (TX/RX) and
# trace lines are printed as they happen.
host_session() { # name
    wine "$build/bin/kovrane-host.exe" --dll-dir "$sim_dir" --trace --verbose \
        open "$rate" sdo-upload "$node_id" 1008 0 close 2>&1 | sed 's/\r$//' | tee "$work/$1.out"
    local status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        fail "the host session on the $1 path ended with status $status"
    elif ! grep -q 'text: "KOVRANE simulated node"' "$work/$1.out"; then
        fail "the host did not read the device name on the $1 path"
    fi
}

say "channel path: kovrane-host -> KOVRANE.dll -> vcinpl.dll"
host_session channel

say "board path: kovrane-host -> KOVRANE.dll -> VCI11UN6.DLL (vcinpl.dll hidden, CANMonitor on)"
wine reg add "$driver_key" /v CANMonitor /t REG_DWORD /d 1 /f >/dev/null 2>&1 || fail "could not set CANMonitor"
KOVRANE_SIM_ABSENT=vcinpl.dll host_session board
grep -q 'CANOpen DSP302 Send' "$work/board.out" || fail "no trace lines from the board path"

say "the node's report"
sleep 0.2
sed 's/\r$//' "$work/node.out"

stop_background
trap - EXIT
say "bus log ($work/bus.log)"
cat "$work/bus.log"
sed 's/\r$//' "$work/buslog.err"

if [ "$failed" -ne 0 ]; then
    printf '\ndemo: FAILED\n' >&2
    exit 1
fi
printf '\ndemo: the host read "KOVRANE simulated node" through KOVRANE.dll on the channel path and on the board path\n'
