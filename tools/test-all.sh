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
# Secret independence: the constant-time cases of tests/ct under memcheck
# (any branch, move or address that depends on a marked secret fails), then
# the planted branch and planted index, which memcheck must report.
memcheck_stage() {
  echo "=== stage: memcheck (secret independence)"
  local prog=build/native/tests/test_ct log=build/native/ct_plant.log kind want rc
  local vg=(valgrind -q --error-exitcode=99 --leak-check=no)
  TAMZEL_CT_UNDER_MEMCHECK=1 "${vg[@]}" "$prog"
  for kind in branch index; do
    want="Conditional jump or move depends on uninitialised value"
    [ "$kind" = index ] && want="Use of uninitialised value of size"
    rc=0
    TAMZEL_CT_PLANT=$kind "${vg[@]}" "$prog" --gtest_filter='*compare_fixed_time' >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 99 ] || ! grep -q "$want" "$log"; then
      echo "memcheck missed the planted $kind (exit $rc, see $log)"
      return 1
    fi
  done
}
lane native -DCMAKE_BUILD_TYPE=Release
memcheck_stage
lane asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_SANITIZE=ON -DTAMZEL_BENCH=OFF
# Every fuzz target listed in fuzz/targets.txt under libFuzzer (clang, ASan
# and UBSan) for a fixed time each, a few at once; findings and logs go to
# build/fuzz/findings/.
fuzz_stage() {
  local secs=${TAMZEL_FUZZ_SECONDS:-30} par=$(( jobs / 3 > 5 ? 5 : (jobs / 3 > 0 ? jobs / 3 : 1) ))
  local targets; targets=$(grep -E '^[a-z0-9_]+$' fuzz/targets.txt)
  echo "=== lane: asan (fuzz)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMZEL_SANITIZE=ON -DTAMZEL_FUZZ=ON -DTAMZEL_BENCH=OFF >/dev/null
  ninja -C build/fuzz $(printf 'fuzz_%s ' $targets)
  rm -rf build/fuzz/corpus build/fuzz/findings && mkdir -p build/fuzz/findings
  printf '%s\n' $targets | xargs -P "$par" -I{} bash -c '
    mkdir -p build/fuzz/corpus/{}
    build/fuzz/fuzz/fuzz_{} -max_total_time='"$secs"' -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix=build/fuzz/findings/{}- build/fuzz/corpus/{} fuzz/corpus/{} \
      >build/fuzz/findings/{}.log 2>&1 || { echo "fuzz target {} failed:"; tail -n 40 build/fuzz/findings/{}.log; exit 1; }
    echo "fuzz target {}: $(grep -o "Done [0-9]* runs" build/fuzz/findings/{}.log)"'
}
fuzz_stage
lane ppc -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/ppc-toolchain.cmake
