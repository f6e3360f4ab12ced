#!/usr/bin/env bash
# Runs one serial scenario of the Windows build under wine: the native simulated scale on a
# pseudo-terminal, linked as COM<n> of the private prefix, and the Windows test program against it.
#   run-wine-serial.sh SIM PREFIX COM EXE FILTER [SIM OPTION...]
set -u
sim=$1 prefix=$2 com=$3 exe=$4 filter=$5
shift 5
source "$(dirname "$0")/sim-on-com.sh"
start_sim_on_com "$sim" "$prefix" "$com" "$@"
# The test program's working folder holds its exchange log.
cd "$work"
SKALOR_TEST_COM=$com wine "$exe" --gtest_filter="$filter" | tee "$work/test.out"
rc=${PIPESTATUS[0]}
# A filter that matches nothing must not pass as a scenario.
if [ $rc -eq 0 ] && ! grep -q 'Running [1-9][0-9]* test' "$work/test.out"; then
  echo "no test matches $filter"; rc=1
fi
[ $rc -ne 0 ] && { echo "simulated scale said:"; cat "$work/sim.err"; }
exit $rc
