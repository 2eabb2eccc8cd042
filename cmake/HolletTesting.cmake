# Helpers that register tests the same way everywhere.
#
#   hollet_add_gtest(NAME name SOURCES a_test.cpp ... LIBS lib ... [LABELS extra ...])
#     A GoogleTest binary run as one CTest test, labelled "native" plus any extra labels
#     (for example "tsan" for tests that must also pass under ThreadSanitizer).
#
#   hollet_add_fuzzer(NAME name SOURCES fuzz.cpp ... LIBS lib ... [CORPUS dir])
#     A libFuzzer target, only in HOLLET_FUZZ builds, run for HOLLET_FUZZ_SECONDS.
#
# A ThreadSanitizer build registers only the tests labelled "tsan". Every test executable
# joins the target hollet_variant_tests, which a sanitizer or fuzz variant builds in place of
# everything (scripts/test.sh), so it compiles only what it runs.

add_custom_target(hollet_variant_tests)

function(hollet_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(HOLLET_SANITIZE MATCHES "thread" AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  add_dependencies(hollet_variant_tests ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} hollet_warnings GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "native;${T_LABELS}" TIMEOUT 300)
endfunction()

function(hollet_add_fuzzer)
  if(NOT HOLLET_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  add_dependencies(hollet_variant_tests ${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} hollet_warnings Threads::Threads)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  file(MAKE_DIRECTORY ${work})
  # New inputs go to the first folder, in the build tree; the seeds are only read.
  add_test(NAME ${F_NAME}
    COMMAND ${F_NAME} -max_total_time=${HOLLET_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${work} ${F_CORPUS})
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()
