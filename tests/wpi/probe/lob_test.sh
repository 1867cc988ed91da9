#!/usr/bin/env bash
# wpi_probe query over LOB and BFILE columns against the peer program: a
# BLOB read through get data (its length and first bytes) and a BFILE read
# through a BFILE handle (its names and the file's first bytes) print as
# lob_expected.txt.
#   lob_test.sh WVPEER WPI_PROBE EXPECTED
set -euo pipefail
. "$(dirname "$0")/peer_port.sh"
peer="$1" probe="$2" expected="$3"
out="$(mktemp -d)"
printf 'BFILE bytes of the test, more than sixteen' >"$out/f.bin"
"$peer" --port 0 --account SYSDBA/Example123 --lob 5:40000 --lob 6:3 \
  --bfile "DATA_DIR:$out:f.bin" --lob-query "select lobs" --time-limit 60 >"$out/peer" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
peer_port "$pid" "$out/peer"
"$probe" query "127.0.0.1:$port" SYSDBA Example123 "select lobs" >"$out/got"
diff -u "$expected" "$out/got"
