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
    # Persistent, so test processes do not start and stop a server each. Its
    # messages are kept: a server that crashes takes every process of the
    # prefix with it, and the run must say so rather than leave tests hanging.
    wineserver -p </dev/null >/dev/null 2>"$prefix/wineserver.log" || true
    wineboot -i </dev/null >/dev/null 2>&1
    echo "wine: prefix $prefix is up"
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if grep -q "wineserver crashed" "$prefix/wineserver.log" 2>/dev/null; then
        echo "wine: the wine server of $prefix crashed during the run; every process of the prefix" \
             "lost it then (see $prefix/wineserver.log)" >&2
        exit 1
    fi
    ;;
*)
    echo "wine-prefix.sh: unknown action '$action' (start or stop)" >&2
    exit 2
    ;;
esac
