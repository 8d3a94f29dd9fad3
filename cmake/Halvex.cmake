# Helpers shared by every CMakeLists.txt of the tree.

# The folders of the tree, layer by layer from the bottom (docs/architecture.md): a folder
# uses only folders of the layers before its own. A subsystem's windows live in the
# windows/ subfolder of its folder and are added after the phone link.
set(HALVEX_TREE
  platform/clock platform/files platform/registry platform/vorn platform/pexl platform/zelo platform/kernel
  app/core app/controls
  app/decoding app/layermessages app/mapping app/views app/trace app/storage
  app/control-panels app/reports
  app/link)
set(HALVEX_WINDOW_FOLDERS
  app/decoding app/controls app/reports app/control-panels app/layermessages app/mapping app/storage app/views)
list(TRANSFORM HALVEX_WINDOW_FOLDERS APPEND /windows)
list(APPEND HALVEX_TREE ${HALVEX_WINDOW_FOLDERS} app/mainwindow app/main
  drivers/support drivers/usblib drivers/serial drivers/wmc drivers/bus drivers/acmserial)

# The folders whose targets compile in batches in a unity build (HALVEX_UNITY): the app, the
# platform layers above the kernel substitute, their tests and fuzz targets, and the tests of
# the drivers and the kernel substitute, where most of each source's compile time goes to the
# same Qt, GoogleTest and standard headers. The drivers and the kernel substitute themselves
# compile quickly one by one and stay so.
set(HALVEX_UNITY_FOLDERS "^((tests|fuzz)/)?(app|platform/(clock|files|registry|vorn|pexl|zelo))(/|$)|^(tests|fuzz)/(drivers|platform/kernel)(/|$)")

# Sets CMAKE_UNITY_BUILD for the targets of folder <dir> (in the caller's scope).
macro(halvex_unity_for dir)
  if(HALVEX_UNITY AND "${dir}" MATCHES "${HALVEX_UNITY_FOLDERS}")
    set(CMAKE_UNITY_BUILD ON)
  else()
    set(CMAKE_UNITY_BUILD OFF)
  endif()
endmacro()

# Adds each listed folder that holds a CMakeLists.txt.
function(halvex_add_existing)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      halvex_unity_for(${dir})
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# The sources of one library folder: every source of it and of its subfolders but
# those that are libraries of their own (windows/ and the folders named in EXCEPT).
function(halvex_folder_sources var)
  cmake_parse_arguments(M "" "" "EXCEPT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp *.h)
  foreach(sub windows ${M_EXCEPT})
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# Adds every subfolder of the current folder that holds a CMakeLists.txt: a windows folder
# whose windows come in libraries of their own (framelog/, forcing/ ...).
function(halvex_add_subfolders)
  file(GLOB folders LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${folder} AND EXISTS ${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# Instruments every target of the listed folders and of their subfolders for coverage-guided
# fuzzing (HALVEX_FUZZ builds).
function(halvex_cover_for_fuzzing)
  foreach(dir IN LISTS ARGN)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_property(type TARGET ${target} PROPERTY TYPE)
      get_property(options TARGET ${target} PROPERTY COMPILE_OPTIONS)
      # A target built without the sanitizers (a library preloaded into other programs) stays
      # without coverage too: its callbacks live in the fuzzers' runtime alone.
      if(type MATCHES "LIBRARY$|^EXECUTABLE$" AND NOT type STREQUAL "INTERFACE_LIBRARY"
         AND NOT "-fno-sanitize=all" IN_LIST options)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      file(RELATIVE_PATH sub ${CMAKE_CURRENT_SOURCE_DIR} ${sub})
      halvex_cover_for_fuzzing(${sub})
    endforeach()
  endforeach()
endfunction()

# Adds <root>/<folder> for every folder of the tree that has one (tests/app/core, bench/platform/vorn ...).
function(halvex_add_existing_mirror root)
  foreach(dir IN LISTS HALVEX_TREE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/${dir}/CMakeLists.txt)
      halvex_unity_for(${root}/${dir})
      add_subdirectory(${root}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${root}/${dir})
    endif()
  endforeach()
endfunction()

# halvex_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; every test suite of it becomes a CTest test, <name>.<suite>,
# whose cases run in one process (cmake/GTestSuites.cmake lists the suites once the program is
# linked). GUI tests run offscreen.
function(halvex_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The user's data folder of the tests is the build's: the program makes its folders there.
  # (A second variable goes through ENVIRONMENT_MODIFICATION: a ";" inside ENVIRONMENT would
  # split the property list and shift every property after it.) A suite has ten minutes.
  set(properties "ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==] ENVIRONMENT_MODIFICATION [==[XDG_DATA_HOME=set:${CMAKE_BINARY_DIR}/test-data]==] TIMEOUT 600")
  if(T_LABELS)
    string(APPEND properties " LABELS [==[${T_LABELS}]==]")
  endif()
  set(stem ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(WRITE ${stem}_suite_properties.cmake "set(properties [===[${properties}]===])\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D NAME=${name} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -D OUTPUT=${stem}_suites.cmake -D PROPERTIES_FILE=${stem}_suite_properties.cmake -D TIMEOUT=60
            -P ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake
    VERBATIM)
  # CTest reads the suites when it runs; a program not built yet shows as a failing test.
  file(WRITE ${stem}_include.cmake
    "if(EXISTS [==[${stem}_suites.cmake]==])\n  include([==[${stem}_suites.cmake]==])\n"
    "else()\n  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${stem}_include.cmake)
endfunction()

# halvex_add_picture(<name> [LIBRARY] <sources...>): a program that draws pictures of the
# windows for docs/ (scripts/screenshot.sh builds and runs them in the optimised build), or
# with LIBRARY a static library only such programs use. The sanitizer builds leave them out
# of their default target: the test command never runs them.
function(halvex_add_picture name)
  cmake_parse_arguments(P "LIBRARY" "" "" ${ARGN})
  if(P_LIBRARY)
    add_library(${name} STATIC ${P_UNPARSED_ARGUMENTS})
  else()
    add_executable(${name} ${P_UNPARSED_ARGUMENTS})
  endif()
  if(HALVEX_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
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
