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
timeout 120 wine cscript //nologo "$(winepath -w "$script")" "$com" </dev/null
rc=$?
[ $rc -ne 0 ] && { echo "script exit status $rc; simulated scale said:"; cat "$work/sim.err"; }
exit $rc
