# Sourced by the wine runners: starts the native simulated scale on a pseudo-terminal linked as COM<n> of the
# private prefix, and stops it and removes the link on exit. Sets link, work and simpid.
#   start_sim_on_com SIM PREFIX COM [SIM OPTION...]
start_sim_on_com() {
  local sim=$1 prefix=$2 com=$3
  shift 3
  export WINEPREFIX=$prefix WINEDEBUG=-all
  link="$prefix/dosdevices/com$com"
  work=$(mktemp -d)
  trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -f "$link"; rm -rf "$work"' EXIT
  rm -f "$link"
  "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-drop-real-ports.sh" "$prefix"
  "$sim" --link "$link" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  simpid=$!
  for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.05; done
  if [ ! -L "$link" ]; then
    echo "the simulated scale did not start:"; cat "$work/sim.err"; exit 1
  fi
}
