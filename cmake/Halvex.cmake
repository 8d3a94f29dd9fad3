# Helpers shared by every CMakeLists.txt of the tree.

# The folders of the tree, layer by layer from the bottom (docs/architecture.md): a folder
# uses only folders of the layers before its own. A subsystem's windows live in the
# windows/ subfolder of its folder and are added after the phone link.
set(HALVEX_TREE
  platform/clock platform/registry platform/vorn platform/pexl platform/zelo platform/kernel
  app/core
  app/decoding app/decoding/trace app/layermessages app/storage app/mapping app/views
  app/control-panels app/controls app/reports
  app/link)
set(HALVEX_WINDOW_FOLDERS
  app/decoding app/layermessages app/storage app/mapping app/views app/control-panels app/controls app/reports)
list(TRANSFORM HALVEX_WINDOW_FOLDERS APPEND /windows)
list(APPEND HALVEX_TREE ${HALVEX_WINDOW_FOLDERS} app/mainwindow app/main
  drivers/support drivers/usblib drivers/serial drivers/wmc drivers/bus drivers/acmserial)

# Adds each listed folder that holds a CMakeLists.txt.
function(halvex_add_existing)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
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

# Adds <root>/<folder> for every folder of the tree that has one (tests/app/core, bench/platform/vorn ...).
function(halvex_add_existing_mirror root)
  foreach(dir IN LISTS HALVEX_TREE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/${dir}/CMakeLists.txt)
      add_subdirectory(${root}/${dir} ${CMAKE_CURRENT_BINARY_DIR}/${root}/${dir})
    endif()
  endforeach()
endfunction()

# Precompiled headers: the headers that nearly every source of a target parses (Qt, GoogleTest)
# are compiled once. With GCC, targets that GCC would accept the same precompiled header for share
# one (a precompiled header costs a dozen seconds of compiler time, and there are dozens of
# targets): what decides is the kind of target (libraries and programs differ in their
# position-independent code), the header, whether Qt and its widgets are linked, and the kernel
# substitute's -fno-exceptions. Macros that only some of the targets define do not matter, as
# the shared headers never look at them. Other compilers are stricter: there every target of
# several sources compiles its own.
set(HALVEX_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# Notes <target> for a precompiled <header>; halvex_precompile_all() gives it one.
function(halvex_precompile target header)
  set_property(GLOBAL APPEND PROPERTY HALVEX_PCH_TARGETS "${target}|${header}")
endfunction()

# The targets whose compile requirements (include folders, definitions, options) reach <target>:
# what it links itself, and what those pass on through their interface ($<LINK_ONLY:...> and
# other generator expressions pass nothing on).
function(halvex_usage_closure target var)
  set(seen "")
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  while(todo)
    list(POP_FRONT todo t)
    if(t MATCHES "\\$<" OR NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND todo ${interface})
    endif()
  endwhile()
  set(${var} ${seen} PARENT_SCOPE)
endfunction()

function(halvex_precompile_own target header)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count GREATER_EQUAL 3)
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()

# Gives every noted target its precompiled header (call once every target exists).
function(halvex_precompile_all)
  get_property(entries GLOBAL PROPERTY HALVEX_PCH_TARGETS)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 header)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      halvex_precompile_own(${target} ${header})
      continue()
    endif()
    halvex_usage_closure(${target} closure)
    get_target_property(type ${target} TYPE)
    get_filename_component(name ${header} NAME_WE)
    set(links "")
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    else()
      set(kind library)
    endif()
    string(APPEND kind "_${name}")
    foreach(lib GTest::gtest GTest::gmock Qt6::Core Qt6::Gui Qt6::Widgets hkernel_api)
      if(lib IN_LIST closure)
        list(APPEND links ${lib})
        string(REGEX REPLACE "^.*::" "" short ${lib})
        string(APPEND kind "_${short}")
      endif()
    endforeach()
    string(TOLOWER "halvex_pch_${kind}" donor)
    if(NOT TARGET ${donor})
      if(type STREQUAL "EXECUTABLE")
        add_executable(${donor} ${HALVEX_PCH_DIR}/Donor.cpp)
      else()
        add_library(${donor} STATIC ${HALVEX_PCH_DIR}/Donor.cpp)
      endif()
      target_link_libraries(${donor} PRIVATE ${links})
      target_precompile_headers(${donor} PRIVATE ${header})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()

# Notes every library and program of the app and of the connector server under <dir> for the Qt
# precompiled header.
function(halvex_precompile_qt_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      halvex_precompile(${target} ${HALVEX_PCH_DIR}/Qt.h)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    halvex_precompile_qt_targets(${sub})
  endforeach()
endfunction()

# halvex_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; every test case becomes a CTest test. GUI tests run offscreen.
function(halvex_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  halvex_precompile(${name} ${HALVEX_PCH_DIR}/Test.h)
  # The user's data folder of the tests is the build's: the program makes its folders there.
  # (A second variable goes through ENVIRONMENT_MODIFICATION: a ";" inside ENVIRONMENT would
  # split the property list and shift every property after it.)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
            ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=set:${CMAKE_BINARY_DIR}/test-data" TIMEOUT 300)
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
