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
exit $status
