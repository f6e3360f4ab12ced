#!/usr/bin/env bash
# Runs the forms' tests under wine on a virtual X display of their own, in a prefix of their own whose
# wine services start on that display (top-level windows need it): the driver registered there, the native
# simulated scale on a pseudo-terminal linked as COM<n> and on a free loopback UDP port. The screenshots go
# to ARTIFACTS.
#   run-wine-ui.sh SIM PREFIX COM EXE DLL ARTIFACTS
set -u
if [ -z "${SKALOR_UI_ON_DISPLAY:-}" ]; then
  # -a picks a free display number.
  SKALOR_UI_ON_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
sim=$1 prefix=$2 com=$3 exe=$4 dll=$5 artifacts=$6
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../cmake/wine-prefix.sh" start "$prefix"
source "$here/sim-on-com.sh"
start_sim_on_com "$sim" "$prefix" "$com" --udp 0
trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -f "$link"; rm -rf "$work";
      "$here/../../cmake/wine-prefix.sh" stop "$prefix"' EXIT
wine regsvr32 /s "$dll" || { echo "the driver did not register"; exit 1; }
where=
for _ in $(seq 100); do
  where=$(sed -n 's/^udp \([0-9.]*:[0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$where" ] && break
  sleep 0.05
done
[ -n "$where" ] || { echo "the simulated scale gave no UDP port:"; cat "$work/sim.err"; exit 1; }
mkdir -p "$artifacts"
cd "$work"
SKALOR_TEST_COM=$com SKALOR_TEST_UDP_PORT=${where##*:} SKALOR_UI_ARTIFACTS=$(winepath -w "$artifacts") \
  wine "$exe" "${@:7}" | tee "$work/test.out"
rc=${PIPESTATUS[0]}
[ $rc -ne 0 ] && { echo "simulated scale said:"; cat "$work/sim.err"; }
exit $rc
