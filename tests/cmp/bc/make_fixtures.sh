#!/usr/bin/env bash
# Makes the committed CMP and CRMF interoperability fixtures of
# tests/fixtures/cmp with BouncyCastle (Debian's libbcprov-java and
# libbcpkix-java under a headless JRE, tools/setup.sh): the PKI, its
# messages and the MAC table, then this library's messages (written by the
# cmp tests with TAMZEL_CMP_WRITE_OURS set) and BouncyCastle's verdicts on
# them. Run from the top of the tree after building build/native; commit
# what it writes. No test runs it.
set -euo pipefail
cd "$(dirname "$0")/../../.."
out=tests/fixtures/cmp
cp=/usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp" tests/cmp/bc/CmpPeer.java
mkdir -p "$out/ours"
if [ "${1:-}" != "--ours-only" ]; then
  java -cp "$classes:$cp" CmpPeer make "$out"
fi
rm -f "$out"/ours/*.der
TAMZEL_TEST_VECTORS="$PWD/tests/vectors" TAMZEL_CMP_WRITE_OURS="$PWD/$out/ours" \
  build/native/tests/test_cmp --gtest_filter='OurMessages.Write'
java -cp "$classes:$cp" CmpPeer verify "$out"
