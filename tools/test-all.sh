#!/usr/bin/env bash
# Builds and runs every test lane: native optimised, native with ASan and
# UBSan, and 32-bit big-endian PowerPC under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
lane() {
  local name=$1; shift
  echo "=== lane: $name"
  cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
  ninja -C "build/$name"
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure
}
lane native -DCMAKE_BUILD_TYPE=Release
lane asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_SANITIZE=ON -DTAMZEL_BENCH=OFF
lane ppc -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/ppc-toolchain.cmake
