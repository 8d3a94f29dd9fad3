# Driver deliverables: one image per Windows generation from the same sources.

# The generations every driver deliverable is built for; vostri is the i386 build. Set in every
# including directory, before the guard (variables are per directory, the function is global).
set(HALVEX_DRIVER_GENERATIONS vostri pellan quorin maddex sulvar)
include_guard(GLOBAL)

# halvex_add_driver(<suffix> <MODULE|SHARED> SOURCES ... [DEFINES ...] [LIBS ...]
#                   [IMPORTS <suffix> ...] [OUTPUT_DIRECTORY <dir>])
# Builds <generation><suffix> (vostricm ... sulvarcm) for every generation: a kernel image with
# hidden visibility (only what its sources mark default visibility is exported), linked against
# nothing of the kernel but the interface, and against <generation><import> for each import (a
# support library of the same generation). Each build defines HALVEX_GENERATION to its name.
# Images go to ${CMAKE_BINARY_DIR}/drivers unless OUTPUT_DIRECTORY says otherwise.
function(halvex_add_driver suffix kind)
  cmake_parse_arguments(D "" "OUTPUT_DIRECTORY" "SOURCES;DEFINES;LIBS;IMPORTS" ${ARGN})
  if(NOT D_OUTPUT_DIRECTORY)
    set(D_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers)
  endif()
  foreach(generation IN LISTS HALVEX_DRIVER_GENERATIONS)
    set(target ${generation}${suffix})
    add_library(${target} ${kind} ${D_SOURCES})
    target_link_libraries(${target} PRIVATE hkernel_api ${D_LIBS})
    foreach(import IN LISTS D_IMPORTS)
      target_link_libraries(${target} PRIVATE ${generation}${import})
    endforeach()
    target_compile_definitions(${target} PRIVATE ${D_DEFINES} HALVEX_GENERATION="${generation}")
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${D_OUTPUT_DIRECTORY})
  endforeach()
endfunction()
