#!/usr/bin/env bash
# The objects example against the peer program: it describes PERSON, prints
# its fields, fetches the PERSON column into a handle and sends each value
# back (objects_demo.txt).
#   objects_test.sh WVPEER WV_OBJECTS EXPECTED
set -euo pipefail
peer="$1" example="$2" expected="$3"
out="$(mktemp -d)"
"$peer" --port 0 --account SYSDBA/Example123 --objects --time-limit 60 >"$out/peer" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^port //p' "$out/peer")"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "the peer did not start" >&2; exit 1; }
"$example" "127.0.0.1:$port" SYSDBA Example123 >"$out/got"
diff -u "$expected" "$out/got"
