#!/usr/bin/env bash
# Builds and runs every test lane, one stage after the other: native
# optimised (g++), the secret-independence check under memcheck, ASan+UBSan
# with the libFuzzer targets (clang), the fuzzers for a fixed time,
# ThreadSanitizer over the tests that start tasks (g++), and 32-bit
# big-endian PowerPC under qemu-user (g++). Each stage is a function; the
# times are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# On a shared machine TAMZEL_JOBS bounds the tests and fuzzers run at once
# and TAMZEL_BUILD_JOBS the compilers (both default to every core).
jobs=${TAMZEL_JOBS:-$(nproc)}
build_jobs=${TAMZEL_BUILD_JOBS:-$jobs}
times=()

# The processes of this run that carry its mark (an environment entry only
# the tests of one lane inherit), the peers they started among them.
marked() {
  local d
  for d in /proc/[0-9]*; do
    grep -qzx "TAMZEL_RUN_MARK=$1" "$d/environ" 2>/dev/null && echo "${d#/proc/}"
  done
  return 0
}

# no_leftovers <mark>: fails when a process of the lane outlives its ctest
# (two seconds' grace), after listing and ending it. Only marked processes
# are looked at: peers of other runs on the machine are not this run's.
no_leftovers() {
  local left p
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=$(marked "$1")
    [ -z "$left" ] && return 0
    sleep 0.2
  done
  echo "processes outlived the tests of this lane:"
  for p in $left; do echo "  $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"; done
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
  return 1
}

# lane <build dir> <cmake options...>: configure, build everything, run ctest,
# and check that no process the tests started is left.
lane() {
  local dir=build/$1 mark rc=0; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$build_jobs"
  mark="$(basename "$dir")-$$-$(date +%s%N)"
  TAMZEL_RUN_MARK=$mark ctest --test-dir "$dir" -j "$jobs" --output-on-failure || rc=$?
  no_leftovers "$mark" || rc=1
  return $rc
}

stage_native() {
  lane native -DCMAKE_BUILD_TYPE=Release
}

# Secret independence: the constant-time cases of tests/secret_independence under memcheck
# (any branch, move or address that depends on a marked secret fails), then
# the planted branch and planted index, which memcheck must report.
stage_memcheck() {
  local prog=build/native/tests/test_secret_independence log=build/native/ct_plant.log kind want rc
  local vg=(valgrind -q --error-exitcode=99 --leak-check=no) adx=()
  # Valgrind hides ADX from CPUID but runs its instructions: the rows of the
  # MULX/ADX routes run where the processor really has them.
  grep -qw adx /proc/cpuinfo && adx=(TAMZEL_CT_ASSUME_ADX=1)
  env "${adx[@]}" TAMZEL_CT_UNDER_MEMCHECK=1 "${vg[@]}" "$prog"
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

stage_asan() {
  CC=clang CXX=clang++ lane asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_SANITIZE=ON \
    -DTAMZEL_FUZZ=ON -DTAMZEL_BENCH=OFF
}

# fuzz_one <target>: runs one fuzzer of build/asan for TAMZEL_FUZZ_SECONDS
# (30) from its seeds in fuzz/corpus/<target>.
fuzz_one() {
  local out=build/asan/fuzz-$1
  rm -rf "$out" && mkdir -p "$out/corpus"
  "build/asan/fuzz/fuzz_$1" -max_total_time="${TAMZEL_FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" "$out/corpus" "fuzz/corpus/$1" >"$out/log" 2>&1 || {
    tail -n 50 "$out/log"; echo "fuzz_$1 failed; its log and inputs are in $out"; return 1; }
  echo "fuzz_$1: $(grep -o 'Done [0-9]* runs' "$out/log")"
}

# memcheck_job: the memcheck stage as one job of the fuzz stage's pool, its
# output in build/native/memcheck.log.
memcheck_job() {
  local log=build/native/memcheck.log
  stage_memcheck >"$log" 2>&1 || { tail -n 50 "$log"; echo "memcheck failed; its log is $log"; return 1; }
  echo "memcheck: $(grep -c '^\[       OK \]' "$log") cases, planted branch and index reported"
}

# Every target of fuzz/targets.txt, one per core (each fuzzer is one
# process on one core, a few hundred megabytes at most). When the memcheck
# stage is asked for too it runs first in the same pool, on one core for
# about the time of one fuzzer: the fuzzers' last round leaves cores free.
stage_fuzz() {
  local par=$jobs
  export -f fuzz_one memcheck_job stage_memcheck
  { [ "$memcheck_with_fuzz" = 1 ] && echo memcheck; grep -E '^[a-z0-9_]+$' fuzz/targets.txt; } |
    xargs -P "$par" -I{} bash -c 'if [ {} = memcheck ]; then memcheck_job; else fuzz_one {}; fi'
}

stage_tsan() {
  lane tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMZEL_TSAN=ON
}

stage_ppc() {
  lane ppc -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/ppc-toolchain.cmake
}

# The build folders a stage reads (memcheck reads the native build, in the
# fuzz stage's pool when both run).
builds_of() {
  case $1 in
    native|memcheck) echo native ;;
    asan) echo asan ;;
    fuzz) echo asan; [ "$memcheck_with_fuzz" = 1 ] && echo native ;;
    tsan|ppc) echo "$1" ;;
  esac
  return 0
}

# prune <index of the stage just run>: with TAMZEL_PRUNE_BUILDS=1 (what CI
# sets; a developer's builds stay), a build folder no later stage reads is
# removed, so the lanes' builds do not pile up on the disk. Of the native
# build the memcheck stage needs only its program and the shared library
# it loads: when that stage alone is still to come, the rest goes.
prune() {
  [ "${TAMZEL_PRUNE_BUILDS:-0}" = 1 ] || return 0
  local i d later=() keep
  for ((i = $1 + 1; i < ${#stages[@]}; i++)); do later+=($(builds_of "${stages[i]}")); done
  for d in native asan tsan ppc; do
    [ -d "build/$d" ] || continue
    [[ " ${later[*]} " == *" $d "* ]] && continue
    echo "removing build/$d ($(du -sh "build/$d" | cut -f1)): no later stage reads it"
    rm -rf "build/$d"
  done
  # The native build kept only for memcheck.
  if [ -d build/native ] && [[ " ${later[*]} " == *" native "* ]] &&
     ! [[ " ${stages[*]:$(($1 + 1))} " == *" native "* ]] && [ -f build/native/CMakeCache.txt ]; then
    keep=$(mktemp -d build/memcheck-keep.XXXXXX)
    mkdir -p "$keep/tests"
    mv build/native/tests/test_secret_independence "$keep/tests/"
    find build/native -maxdepth 1 -name 'libtamzel*.so*' -exec mv {} "$keep/" \;
    echo "removing build/native but the memcheck program ($(du -sh build/native | cut -f1))"
    rm -rf build/native && mv "$keep" build/native
  fi
  return 0
}

stage() {
  local start=$SECONDS name=$1
  [ "$1" = memcheck ] && [ "$memcheck_with_fuzz" = 1 ] && return 0
  [ "$1" = fuzz ] && [ "$memcheck_with_fuzz" = 1 ] && name="fuzz+memcheck"
  echo "=== stage: $name"
  "stage_$1"
  times+=("$(printf '%-14s %4ds' "$name" $((SECONDS - start)))")
  [ -d build ] && echo "disk: build/ holds $(du -sh build | cut -f1)"
}

# With arguments, only the stages named (e.g. `tools/test-all.sh native tsan`).
stages=("$@")
[ $# -gt 0 ] || stages=(native memcheck asan fuzz tsan ppc)
memcheck_with_fuzz=0
[[ " ${stages[*]} " == *" memcheck "* && " ${stages[*]} " == *" fuzz "* ]] && memcheck_with_fuzz=1
export memcheck_with_fuzz
bash tools/setup.sh
for i in "${!stages[@]}"; do stage "${stages[i]}"; prune "$i"; done
echo "=== stage times"
printf '  %s\n' "${times[@]}"
