#!/usr/bin/env bash
# Runs a script client of the registered driver under wine's script host: the native simulated scale on a
# pseudo-terminal linked as COM<n> of the private prefix, the script given n as its argument.
#   run-wine-com-script.sh SIM PREFIX COM SCRIPT [SIM OPTION...]
set -u
sim=$1 prefix=$2 com=$3 script=$4
shift 4
source "$(dirname "$0")/sim-on-com.sh"
start_sim_on_com "$sim" "$prefix" "$com" "$@"
# A first start of the driver's settings: nothing broken, so no message box waits for a click.
wine reg delete 'HKCU\Software\Velmar\Skalor' /f >/dev/null 2>&1
cd "$work"
timeout 120 wine cscript //nologo "$(winepath -w "$script")" "$com" </dev/null >"$work/script.out" 2>&1
rc=$?
cat "$work/script.out"
# The script host's exit status does not always reach us under wine, and a script stopped by an uncaught
# error prints nothing: only a script that reached its end with no failed check has passed.
if [ $rc -eq 0 ] && { grep -q "FAILED:" "$work/script.out" || ! grep -q "all checks passed" "$work/script.out"; }; then
  echo "the script did not pass all its checks"
  rc=1
fi
[ $rc -ne 0 ] && { echo "script exit status $rc; simulated scale said:"; cat "$work/sim.err"; }
exit $rc
