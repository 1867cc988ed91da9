# One corpus replay test: EXE (a target linked with the replay main) runs
# over CORPUS with TMPDIR set to TMP, made afresh and empty; the test fails
# when the replay fails or leaves anything in TMP (the targets' scratch
# folders, wv_<tag>_fuzz_<pid>, must go when the process exits).
file(REMOVE_RECURSE ${TMP})
file(MAKE_DIRECTORY ${TMP})
set(ENV{TMPDIR} ${TMP})
execute_process(COMMAND ${EXE} ${CORPUS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} failed (${rc})")
endif()
file(GLOB left RELATIVE ${TMP} ${TMP}/*)
if(left)
  message(FATAL_ERROR "${EXE} left in ${TMP}: ${left}")
endif()
file(REMOVE_RECURSE ${TMP})
