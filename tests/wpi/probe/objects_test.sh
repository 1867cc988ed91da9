#!/usr/bin/env bash
# The objects example against the peer program: it describes PERSON, prints
# its fields, fetches the PERSON column into a handle and sends each value
# back (objects_demo.txt).
#   objects_test.sh WVPEER WV_OBJECTS EXPECTED
set -euo pipefail
. "$(dirname "$0")/peer_port.sh"
peer="$1" example="$2" expected="$3"
out="$(mktemp -d)"
"$peer" --port 0 --account SYSDBA/Example123 --objects --time-limit 60 >"$out/peer" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
peer_port "$pid" "$out/peer"
"$example" "127.0.0.1:$port" SYSDBA Example123 >"$out/got"
diff -u "$expected" "$out/got"
