# One fuzz_long job: EXE fuzzes SECONDS over WORK/corpus, seeded afresh from
# SEED; a crash or a broken promise makes the job fail, its input kept in
# WORK/crashes.
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/crashes)
file(GLOB seeds ${SEED}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${WORK}/corpus)
endif()
execute_process(
  COMMAND ${EXE} -max_total_time=${SECONDS} -timeout=30 -print_final_stats=1
          -artifact_prefix=${WORK}/crashes/ ${WORK}/corpus
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzing ${EXE} failed (${rc}); the input is under ${WORK}/crashes")
endif()
