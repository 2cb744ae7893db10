#!/usr/bin/env bash
# Starts or stops the wine prefix that a build's programs run in.
#   scripts/wine-prefix.sh start|stop PREFIX
# The prefix is made (or brought up) before any test runs, with its output
# going nowhere: wine's background processes inherit the output of whichever
# program starts them first, and CTest would wait on those pipes for ever.
set -euo pipefail
action=${1:?usage: wine-prefix.sh start|stop PREFIX}
prefix=${2:?usage: wine-prefix.sh start|stop PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all
case $action in
start)
    mkdir -p "$prefix"
    # A server left over from an earlier session of this prefix is ended
    # first: processes started while an old server and a new wineboot meet
    # were seen to hang in their start-up.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    # Persistent, so test processes do not start and stop a server each.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wineboot -i </dev/null >/dev/null 2>&1
    echo "wine: prefix $prefix is up"
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "wine-prefix.sh: unknown action '$action' (start or stop)" >&2
    exit 2
    ;;
esac
