#!/usr/bin/env bash
# Runs the generator into a fresh directory and compares every table with the
# committed one byte for byte. Exit 77 (skipped) when a converter is missing.
# usage: compare.sh GENERATOR OUTDIR REFDIR FILE...
set -u
gen=$1 out=$2 ref=$3
shift 3
rm -rf "$out" && mkdir -p "$out" || exit 1
"$gen" "$out"
rc=$?
[ $rc -eq 0 ] || exit $rc
status=0
for f in "$@"; do
  if ! cmp "$out/$f" "$ref/$f"; then
    echo "$f differs from the committed table" >&2
    status=1
  fi
done
exit $status
