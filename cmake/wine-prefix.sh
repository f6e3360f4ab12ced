#!/usr/bin/env bash
# Prepares (once) and starts the private wine prefix of a build tree.
#   wine-prefix.sh start PREFIX   create the prefix if needed, start wineserver detached
#   wine-prefix.sh stop PREFIX    stop its wineserver
set -euo pipefail
cmd=$1; export WINEPREFIX=$2; export WINEDEBUG=-all
# No runtime installers for .NET or the HTML engine: they would wait for a click on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$cmd" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    # Detached, so that wine's services do not hold the test's output pipe.
    setsid wineserver -p </dev/null >/dev/null 2>&1 || true
    setsid wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    # Never let a test reach a real serial port: wine's services link COM ports to the machine's
    # /dev/ttyS* when they start, so drop those links once they are up.
    "$(dirname "$0")/wine-drop-real-ports.sh" "$WINEPREFIX"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
