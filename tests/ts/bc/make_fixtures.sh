#!/usr/bin/env bash
# Makes the committed time-stamp interoperability fixtures of
# tests/fixtures/ts with BouncyCastle (Debian's libbcprov-java and
# libbcpkix-java under a headless JRE, tools/setup.sh): its PKI, data,
# requests and responses, then this library's answers to those requests
# (written by the ts tests with TAMZEL_TS_WRITE_OURS set) and BouncyCastle's
# verdicts on them. Run from the top of the tree after building
# build/native; commit what it writes. No test runs it.
# With --ours-only the peer's own files are kept and only ours/ is remade.
set -euo pipefail
cd "$(dirname "$0")/../../.."
out=tests/fixtures/ts
cp=/usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp" tests/ts/bc/TsPeer.java
mkdir -p "$out/ours"
if [ "${1:-}" != "--ours-only" ]; then
  java -cp "$classes:$cp" TsPeer make "$out"
fi
rm -f "$out"/ours/*.der "$out"/ours/verdicts.txt
TAMZEL_TEST_VECTORS="$PWD/tests/vectors" TAMZEL_TS_WRITE_OURS="$PWD/$out/ours" \
  build/native/tests/test_ts --gtest_filter='OurTokens.*'
java -cp "$classes:$cp" TsPeer verify "$out"
cat "$out/ours/verdicts.txt"
