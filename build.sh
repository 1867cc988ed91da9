#!/usr/bin/env bash
# ./build.sh run              set up, build, run the example program
# ./build.sh test             set up, build, run the whole test suite
# ./build.sh test --sanitize  the same in a second tree built with ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")"

usage() { sed -n '2,4p' "$0" | sed 's/^# //'; exit 2; }

cmd="${1:-}"
[ -n "$cmd" ] || usage
shift
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) usage ;;
  esac
done
case "$cmd" in run|test) ;; *) usage ;; esac

scripts/setup

jobs="$(nproc 2>/dev/null || echo 2)"
if [ "$sanitize" -eq 1 ]; then
  dir=build-sanitize
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWV_SANITIZE=ON -DWV_BUILD_BENCH=OFF
else
  dir=build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" -j "$jobs"

case "$cmd" in
  run)
    "$dir/examples/wv_example"
    ;;
  test)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
    ;;
esac
