# Flags and helpers for our own targets. Included after the third-party targets, so the warnings
# and sanitizers below apply to our code only.

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(KORVALE_WERROR)
  add_compile_options(-Werror)
endif()

if(KORVALE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KORVALE_SANITIZE)
  add_compile_options(-fsanitize=${KORVALE_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${KORVALE_SANITIZE})
endif()

# korvale_add_test_suite(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary; every test case becomes its own CTest test.
function(korvale_add_test_suite name)
  if(NOT KORVALE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# korvale_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target named <name>_fuzzer; built only when KORVALE_FUZZ is on.
function(korvale_add_fuzzer name)
  if(NOT KORVALE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzzer ${ARG_SOURCES})
  target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(korvale_fuzzers ${name}_fuzzer)
endfunction()

# korvale_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark binary named <name>_bench, run by scripts/bench.
function(korvale_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(korvale_benchmarks ${name}_bench)
endfunction()
