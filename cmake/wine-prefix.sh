#!/usr/bin/env bash
# Prepares (once) and starts the private wine prefix of a build tree.
#   wine-prefix.sh start PREFIX   create the prefix if needed, start wineserver detached
#   wine-prefix.sh stop PREFIX    stop its wineserver
set -euo pipefail
cmd=$1; export WINEPREFIX=$2; export WINEDEBUG=-all
case "$cmd" in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    # Never let a test reach a real serial port: drop wine's links to /dev/ttyS*.
    for l in "$WINEPREFIX"/dosdevices/com*; do
      [ -L "$l" ] || continue
      case "$(readlink "$l")" in /dev/ttyS*|/dev/ttyUSB*|/dev/ttyACM*) rm -f "$l";; esac
    done
    # Detached, so that wine's services do not hold the test's output pipe.
    setsid wineserver -p </dev/null >/dev/null 2>&1 || true
    setsid wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
