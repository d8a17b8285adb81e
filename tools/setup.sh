#!/usr/bin/env bash
# Installs what the build needs and this machine lacks (Debian 12).
set -euo pipefail
need=()
for p in cmake ninja-build python3 g++ googletest libgtest-dev libbenchmark-dev g++-powerpc-linux-gnu qemu-user binutils clang libclang-rt-14-dev valgrind gnutls-bin libnss3-tools openjdk-17-jdk-headless libbcprov-java libbcpkix-java gpgsm gpg-agent gpgconf; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
