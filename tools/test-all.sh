#!/usr/bin/env bash
# Builds and runs every test lane, one stage after the other: native
# optimised (g++), ASan+UBSan with the libFuzzer targets (clang), the
# fuzzers for a fixed time, ThreadSanitizer over the tests that start tasks
# (g++), and 32-bit big-endian PowerPC under qemu-user (g++). Each stage is
# a function; the times are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
times=()

# lane <build dir> <cmake options...>: configure, build everything, run ctest.
lane() {
  local dir=build/$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

stage_native() {
  lane native -DCMAKE_BUILD_TYPE=Release
}

stage_asan() {
  CC=clang CXX=clang++ lane asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_SANITIZE=ON \
    -DTAMZEL_FUZZ=ON -DTAMZEL_BENCH=OFF
}

# fuzz_one <target> <seed dir>: runs one fuzzer of build/asan for 30 seconds.
fuzz_one() {
  local out=build/asan/fuzz-$1
  rm -rf "$out" && mkdir -p "$out/corpus"
  "build/asan/fuzz/fuzz_$1" -max_total_time=30 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" "$out/corpus" "$2" >"$out/log" 2>&1 || {
    tail -n 50 "$out/log"; echo "fuzz_$1 failed; its log and inputs are in $out"; return 1; }
}

# The fuzzers run side by side, one core each.
stage_fuzz() {
  local pids=() rc=0
  fuzz_one conf_parser fuzz/corpus/conf & pids+=($!)
  for p in "${pids[@]}"; do wait "$p" || rc=1; done
  return $rc
}

stage_tsan() {
  lane tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_TSAN=ON
}

stage_ppc() {
  lane ppc -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/ppc-toolchain.cmake
}

stage() {
  local start=$SECONDS
  echo "=== stage: $1"
  "stage_$1"
  times+=("$(printf '%-8s %4ds' "$1" $((SECONDS - start)))")
}

# With arguments, only the stages named (e.g. `tools/test-all.sh native tsan`).
stages=("$@")
[ $# -gt 0 ] || stages=(native asan fuzz tsan ppc)
bash tools/setup.sh
for s in "${stages[@]}"; do stage "$s"; done
echo "=== stage times"
printf '  %s\n' "${times[@]}"
