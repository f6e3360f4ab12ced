#!/usr/bin/env bash
# Runs one UDP scenario of the Windows build under wine: the native simulated scale on a free loopback port,
# and the Windows test program against it, told where by SKALOR_TEST_UDP_HOST and SKALOR_TEST_UDP_PORT.
#   run-wine-udp.sh SIM PREFIX EXE FILTER [SIM OPTION...]
set -u
sim=$1 prefix=$2 exe=$3 filter=$4
shift 4
export WINEPREFIX=$prefix WINEDEBUG=-all
work=$(mktemp -d)
simpid=
trap '[ -n "$simpid" ] && { kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; }; rm -rf "$work"' EXIT

"$sim" --no-serial --udp 0 "$@" >"$work/sim.out" 2>"$work/sim.err" &
simpid=$!
where=
for _ in $(seq 100); do
  where=$(sed -n 's/^udp \([0-9.]*:[0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$where" ] && break
  kill -0 "$simpid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$where" ]; then
  echo "the simulated scale did not start:"; cat "$work/sim.err"; exit 1
fi
# The test program's working folder holds whatever it writes.
cd "$work"
SKALOR_TEST_UDP_HOST=${where%:*} SKALOR_TEST_UDP_PORT=${where##*:} \
  wine "$exe" --gtest_filter="$filter" | tee "$work/test.out"
rc=${PIPESTATUS[0]}
# A filter that matches nothing must not pass as a scenario.
if [ $rc -eq 0 ] && ! grep -q 'Running [1-9][0-9]* test' "$work/test.out"; then
  echo "no test matches $filter"; rc=1
fi
[ $rc -ne 0 ] && { echo "simulated scale said:"; cat "$work/sim.err"; }
exit $rc
