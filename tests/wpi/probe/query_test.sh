#!/usr/bin/env bash
# wpi_probe query against the peer program: the demonstration table served
# as row blocks and as column batches prints the same description and rows
# (query_demo.txt); an unknown text prints its record and fails.
#   query_test.sh WVPEER WPI_PROBE EXPECTED
set -euo pipefail
. "$(dirname "$0")/peer_port.sh"
peer="$1" probe="$2" expected="$3"
out="$(mktemp -d)"
"$peer" --port 0 --account SYSDBA/Example123 --demo "select * from demo" \
  --demo-batches "select * from demo_b" --time-limit 60 >"$out/peer" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
peer_port "$pid" "$out/peer"
for sql in "select * from demo" "select * from demo_b"; do
  "$probe" query "127.0.0.1:$port" SYSDBA Example123 "$sql" >"$out/got"
  diff -u "$expected" "$out/got"
done
if "$probe" query "127.0.0.1:$port" SYSDBA Example123 "select nothing" >"$out/got"; then
  echo "an unknown text succeeded" >&2
  exit 1
fi
grep -qx -- "-2106	unknown text: select nothing" "$out/got"
