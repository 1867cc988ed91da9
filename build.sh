#!/usr/bin/env bash
# ./build.sh run              set up, build what the examples need, run them
# ./build.sh test             set up, build, run the whole test suite
# ./build.sh test --sanitize  the same in a second tree built with ASan and UBSan
# ./build.sh test --tsan      the threading modules' tests in a tree built with TSan
# ./build.sh bench            set up, build the benchmarks (runs none)
# Warnings are errors when CI=true or WV_WERROR=1.
set -euo pipefail
cd "$(dirname "$0")"

usage() { sed -n '2,7p' "$0" | sed 's/^# //'; exit 2; }

cmd="${1:-}"
[ -n "$cmd" ] || usage
shift
tree=plain
for arg in "$@"; do
  case "$arg" in
    --sanitize) tree=sanitize ;;
    --tsan) tree=tsan ;;
    *) usage ;;
  esac
done
case "$cmd" in run|test|bench) ;; *) usage ;; esac
[ "$cmd" = test ] || [ "$tree" = plain ] || usage

scripts/setup

. scripts/ccache-env

werror=OFF
if [ "${CI:-}" = true ] || [ "${WV_WERROR:-0}" = 1 ]; then
  werror=ON
fi

# The modules whose tests start threads (or whose calls take locks that other
# threads' tests share): what the ThreadSanitizer tree builds and runs.
tsan_labels=(os knl op pub_elog pub_hash pub_heap pub_di pub_cpr pub_utl pub_hc os_ipc os_file crypto wpi wcr_dll vtdsk_dll vtdsk3_dll wcr3_dll cfg_ini cfg_misc)
# Modules whose other tests are too slow under TSan: only their threaded
# tests, chosen by GoogleTest filters (module:filter).
tsan_only=(calc_wvtime:'CurrentTime.*' dta:'SortCmpTest.BudgetIsSharedByThreads*'
  comm:'Udp*:StopAndWaitAndWindowed/UdpModes*:Rdma*:IpcTest.LibrarySides*:IpcTest.ReceiveSleeps*:IpcTest.SegmentOfExactly*:IpcTest.UnmarkedClient*:IpcTest.HandleThatOpened*')

jobs="$(nproc 2>/dev/null || echo 2)"
targets=()
ctest_args=()
# The sanitizer trees are for finding faults, not for speed: their library
# and tests are compiled lightly optimised with line tables only, which
# halves their build and keeps the sanitizers' reports readable. Neither
# checks the exported headers again (the plain tree does). Without the range
# analysis of -O2, GCC takes every snprintf that cuts a text to its field on
# purpose for a fault; the plain tree checks those at the level it ships.
light_flags="-Og -g1 -DNDEBUG -Wno-format-truncation"
# Their test programs run as a few shards each rather than a process per
# case: a process's start-up and the leak check at its exit cost far more
# than most cases there.
# The tests' own code is compiled unoptimised there: under the sanitizers'
# instrumentation optimising it costs more than a third of the tree's build,
# while the library it checks keeps the light optimisation above.
light=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="$light_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$light_flags"
  -DWV_TEST_COMPILE_OPTIONS="-O0;-g1"
  -DWV_CHECK_HEADERS=OFF -DWV_BUILD_BENCH=OFF -DWV_TEST_SHARDS=ON)
case "$tree" in
  plain)
    dir=build
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWV_WERROR="$werror"
    case "$cmd" in
      # Only what the examples need: the library, the examples, the peer.
      run) targets=(--target wvwpi wv_example wv_login wv_fetch wv_put_data wv_set_pos wvpeer_prog) ;;
      bench) targets=(--target benchmarks) ;;
    esac
    ;;
  sanitize)
    dir=build-sanitize
    # The committed fuzz corpora are replayed under ASan and UBSan by
    # scripts/fuzz, whose targets run every committed input before they
    # mutate any; the plain tree replays them too.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWV_SANITIZE=ON \
      "${light[@]}" -DWV_FUZZ_REPLAY=OFF -DWV_WERROR="$werror"
    ;;
  tsan)
    dir=build-tsan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWV_TSAN=ON \
      "${light[@]}" -DWV_WERROR="$werror" -DWV_TEST_ONLY="$(IFS=';'; echo "${tsan_only[*]}")"
    # The peer program, the probe and the examples that tests of the wpi
    # label run.
    targets=(--target wvwpi wvpeer_prog wpi_probe wv_objects wv_set_pos "${tsan_labels[@]/#/test_}")
    for t in "${tsan_only[@]}"; do targets+=("test_${t%%:*}"); done
    ctest_args=(-L "^($(IFS='|'; echo "${tsan_labels[*]}"))\$")
    ;;
esac
cmake --build "$dir" -j "$jobs" "${targets[@]}"

case "$cmd" in
  run)
    "$dir/examples/wv_example"
    peer_out="$(mktemp)"
    # Starts the test peer with the example account and the given options;
    # it listens on a free loopback port and says which, read into $port.
    start_peer() {
      "$dir/tests/support/peer/wvpeer" --port 0 --account SYSDBA/Example123 \
        "$@" --time-limit 60 >"$peer_out" &
      peer_pid=$!
      port=""
      for _ in $(seq 1 100); do
        port="$(sed -n 's/^port //p' "$peer_out")"
        [ -n "$port" ] && break
        kill -0 "$peer_pid" 2>/dev/null || break
        sleep 0.1
      done
      [ -n "$port" ] || { echo "the test peer did not start" >&2; exit 1; }
    }
    peer_pid=""
    trap 'kill "$peer_pid" 2>/dev/null || true; rm -f "$peer_out"' EXIT
    # Log in to the test peer: the example logs in, prints what the server
    # reports, logs out.
    start_peer --instance WVPEER --demo "SELECT * FROM DEMO" \
      --demo-batches "SELECT * FROM DEMO_BATCHES" --insert "INSERT INTO DOCS VALUES(?, ?, ?)"
    "$dir/examples/wv_login" "127.0.0.1:$port" SYSDBA Example123
    # Rows of one query served as row blocks and as column batches, fetched
    # in rowsets of four into arrays bound column by column.
    "$dir/examples/wv_fetch" "127.0.0.1:$port" SYSDBA Example123 \
      "SELECT * FROM DEMO" "SELECT * FROM DEMO_BATCHES"
    # Rows inserted with bound arrays, then a 12 MB CLOB by data at
    # execution; the peer prints the parameter rows it received as it stops.
    "$dir/examples/wv_put_data" "127.0.0.1:$port" SYSDBA Example123 \
      "INSERT INTO DOCS VALUES(?, ?, ?)"
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    sed -n '/^port /!p' "$peer_out"
    # A rowset changed through the result: rows updated and deleted through
    # wpi_set_pos and by bookmark. The peer serving it takes no other text;
    # it prints the statements the library generated as it stops.
    setpos_query="SELECT ID, NAME, AGE FROM STAFF"
    start_peer --setpos "$setpos_query"
    "$dir/examples/wv_set_pos" "127.0.0.1:$port" SYSDBA Example123 "$setpos_query"
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    sed -n '/^port /!p' "$peer_out"
    ;;
  test)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}"
    if [ "$tree" = tsan ]; then
      # Their test programs' selected cases; the grouped cases of those
      # modules (label secure) are not among them.
      only=()
      for t in "${tsan_only[@]}"; do only+=("${t%%:*}"); done
      ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 \
        -L "^($(IFS='|'; echo "${only[*]}"))\$" -LE '^secure$'
    fi
    ;;
esac
