#!/usr/bin/env bash
# Fails when an object of the library has writable data outside the cells,
# or a process-wide value that is not on the list.
set -euo pipefail
objdump=$1 archive=$2 allow=$3
bad=$("$objdump" -h "$archive" | awk '
  /file format/ { obj = $1 }
  $2 ~ /^\.(data|bss|tdata|tbss|init_array|ctors)/ && $2 !~ /^\.data\.rel\.ro/ && $3 !~ /^0+$/ {
    print "  " obj " " $2 " (0x" $3 " bytes)" }')
if [ -n "$bad" ]; then
  echo "writable globals outside the per-opener cells:"; echo "$bad"
  echo "declare them with TAMZEL_CELL (include/internal/cells.h)"; exit 1
fi
shared=$("$objdump" -t -C "$archive" | awk '$0 ~ / tamzel_shared\t/ && $3 == "O" {
  sub(/^.*tamzel_shared\t[0-9a-f]+ +/, ""); sub(/ *\[.*$/, ""); print }' | sort -u)
unknown=$(comm -23 <(echo "$shared" | sed '/^$/d') <(grep -v '^#' "$allow" | sed '/^$/d' | sort -u) || true)
if [ -n "$unknown" ]; then
  echo "process-wide globals not in $allow:"; echo "$unknown" | sed 's/^/  /'; exit 1
fi
