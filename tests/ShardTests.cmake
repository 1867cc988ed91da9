# Run after a test program is linked (cmake -P, with -DPARAMS=<file> naming
# what tests/CMakeLists.txt wrote for it): lists the program's cases and
# writes the CTest file that registers them as shards, each one process
# running its part of the cases by an explicit --gtest_filter.
#
# An explicit list rather than GoogleTest's own sharding variables: those
# would be inherited by every process a case starts, and a test that runs
# its own program again for one case would find that case outside its shard.
cmake_minimum_required(VERSION 3.20)
include("${PARAMS}")

file(REMOVE "${ctest_file}")
execute_process(
  COMMAND "${exe}" --gtest_list_tests "--gtest_filter=${filter}"
  WORKING_DIRECTORY "${workdir}"
  TIMEOUT ${discovery_timeout}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${exe} failed (${rc}):\n${listing}\n${listing_err}")
endif()

# The listing: a suite per line ("Suite." or "Prefix/Suite/0.  # TypeParam =
# int"), its cases indented by two ("Case" or "Case/3  # GetParam() = 3").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(cases)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^  ([^ ]+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "A case before any suite in the listing of ${exe}: ${line}")
    endif()
    list(APPEND cases "${suite}${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL "")
    # GoogleTest's own lines (a warning, say) before the listing.
    set(suite "")
  endif()
endforeach()

list(LENGTH cases count)
set(out "")
if(count GREATER 0)
  math(EXPR shards "(${count} + ${per_shard} - 1) / ${per_shard}")
  if(shards GREATER count)
    set(shards ${count})
  endif()
  # Round robin, in the listing's order: the cases of a slow suite spread
  # over the shards instead of making one of them long.
  set(i 0)
  foreach(c IN LISTS cases)
    math(EXPR s "${i} % ${shards}")
    list(APPEND part_${s} "${c}")
    math(EXPR i "${i} + 1")
  endforeach()
  # A shard whose every case skipped (none passed, none failed) is reported
  # as skipped, as each of those cases would be on its own. A shard in which
  # only some skipped passes or fails by its other cases: a skip pattern
  # matching anywhere in the output would hide their failures.
  set(nl "\n")
  set(skipped_only
      "\\[  PASSED  \\] 0 tests\\.${nl}\\[  SKIPPED \\] [^${nl}]*${nl}(\\[  SKIPPED \\] [^${nl}]*${nl})*$")
  math(EXPR last "${shards} - 1")
  foreach(s RANGE ${last})
    math(EXPR n "${s} + 1")
    list(LENGTH part_${s} size)
    string(REPLACE ";" ":" part "${part_${s}}")
    set(name "${target}.${n}/${shards}")
    string(APPEND out
      "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${part}]==]"
      " --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
      " LABELS [==[${labels}]==] ENVIRONMENT [==[${environment}]==] COST ${size}"
      " SKIP_REGULAR_EXPRESSION [==[${skipped_only}]==])\n")
  endforeach()
endif()
file(WRITE "${ctest_file}" "${out}")
