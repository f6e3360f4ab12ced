#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds the native and the Windows configuration,
# and runs every test of both: natively, and the Windows build under wine in a private prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

./scripts/install-deps.sh

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build/native
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DSKALOR_NATIVE_BUILD_DIR="$root/build/native"
ninja -C build/win

status=0
ctest --test-dir build/native --output-on-failure -j "$jobs" || status=1
ctest --test-dir build/win --output-on-failure -j 4 || status=1

# The parsers of outside input under libFuzzer with clang's sanitizers, for a bounded time each.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKALOR_FUZZ=ON -DSKALOR_WERROR=OFF
ninja -C build/fuzz
seconds=${SKALOR_FUZZ_SECONDS:-60}
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name: clean for ${seconds} s ($(grep -o 'Done [0-9]* runs' "build/fuzz/$name.log"))"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "build/fuzz/$name.log"; status=1
  fi
done
exit $status
