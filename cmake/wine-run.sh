#!/usr/bin/env bash
# Runs a Windows program under wine in the build tree's private prefix.
# WINEPREFIX comes from the caller (CTest sets it); a bare call finds the prefix beside the program.
set -e
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
