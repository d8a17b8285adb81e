#!/usr/bin/env bash
# Builds and runs the demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C build/native tamzel_demo
./build/native/tamzel_demo
