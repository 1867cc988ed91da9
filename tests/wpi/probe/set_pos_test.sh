#!/usr/bin/env bash
# The set-position example against the peer program: it fetches a rowset,
# updates and deletes rows through wpi_set_pos and by bookmark; the peer
# prints the statements it was sent as it stops (set_pos_demo.txt holds
# both outputs).
#   set_pos_test.sh WVPEER WV_SET_POS EXPECTED
set -euo pipefail
. "$(dirname "$0")/peer_port.sh"
peer="$1" example="$2" expected="$3"
query="SELECT ID, NAME, AGE FROM STAFF"
out="$(mktemp -d)"
"$peer" --port 0 --account SYSDBA/Example123 --setpos "$query" --time-limit 60 >"$out/peer" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
peer_port "$pid" "$out/peer"
"$example" "127.0.0.1:$port" SYSDBA Example123 "$query" >"$out/got"
# The peer prints what it was sent once it stops.
kill "$pid"
wait "$pid" || true
echo "-- the peer" >>"$out/got"
sed -n '/^port /!p' "$out/peer" >>"$out/got"
diff -u "$expected" "$out/got"
