# Helpers shared by every CMakeLists.txt of the tree.

set(HALVEX_TREE
  platform/clock platform/registry platform/vorn platform/pexl platform/zelo platform/kernel
  app/core app/decoding app/controls app/mainwindow app/control-panels app/reports
  app/layermessages app/storage app/mapping app/views app/main
  drivers/support drivers/usblib drivers/serial drivers/wmc drivers/bus drivers/acmserial)

# Adds each listed folder that holds a CMakeLists.txt.
function(halvex_add_existing)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds <root>/<folder> for every folder of the tree that has one (tests/app/core, bench/platform/vorn ...).
function(halvex_add_existing_mirror root)
  foreach(dir IN LISTS HALVEX_TREE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/${dir}/CMakeLists.txt)
      add_subdirectory(${root}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${root}/${dir})
    endif()
  endforeach()
endfunction()

# halvex_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test. GUI tests run offscreen.
function(halvex_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# halvex_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark executable, never run by CTest.
function(halvex_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# halvex_add_fuzzer(<name> SOURCES ... LIBS ... [DEFINES ...]): a libFuzzer executable
# (HALVEX_FUZZ builds only). scripts/fuzz.sh finds it by the fuzz_ prefix of its name and feeds
# it the seed corpus fuzz/corpus/<name> and the dictionary fuzz/dict/<name>.dict when they exist.
function(halvex_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "fuzz target ${name}: the name must start with fuzz_")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support)
  target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY HALVEX_FUZZERS ${name})
endfunction()
