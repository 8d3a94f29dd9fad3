# Driver deliverables: one image per Windows generation from the same sources.

# The generations every driver deliverable is built for; vostri is the i386 build. Set in every
# including directory, before the guard (variables are per directory, the function is global).
set(HALVEX_DRIVER_GENERATIONS vostri pellan quorin maddex sulvar)
if(HALVEX_KERNEL_IMAGES)
  set(HALVEX_DRIVER_GENERATIONS ${HALVEX_KERNEL_IMAGE_GENERATIONS})
endif()
include_guard(GLOBAL)

# halvex_add_driver(<suffix> <MODULE|SHARED> [SOURCES ...] [GENERATION_SOURCES ...] [DEFINES ...]
#                   [LIBS ...] [IMPORTS <suffix> ...] [OUTPUT_DIRECTORY <dir>] [EXACT_IMPORTS])
# Builds <generation><suffix> (vostricm ... sulvarcm) for every generation: a kernel image with
# hidden visibility (only what its sources mark default visibility is exported), linked against
# nothing of the kernel but the interface, and against <generation><import> for each import (a
# support library of the same generation). SOURCES are compiled once (<suffix>_objects) for all
# generations; GENERATION_SOURCES (an image's entry) once per generation, with
# VEXA_IMAGE_GENERATION naming it (VexaGenerationVostri ... VexaGenerationSulvar).
# Images go to ${CMAKE_BINARY_DIR}/drivers unless OUTPUT_DIRECTORY says otherwise.
# In the Windows build (HALVEX_KERNEL_IMAGES, cmake/kernel-images) each is a native kernel image
# <target>.sys instead, and its import list is checked once it is linked; EXACT_IMPORTS asks that
# it import every name its support library allows it, not only some.
function(halvex_add_driver suffix kind)
  cmake_parse_arguments(D "EXACT_IMPORTS" "OUTPUT_DIRECTORY" "SOURCES;GENERATION_SOURCES;DEFINES;LIBS;IMPORTS" ${ARGN})
  if(NOT D_OUTPUT_DIRECTORY)
    set(D_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers)
  endif()
  set(shared)
  if(D_SOURCES)
    set(objects ${suffix}_objects)
    add_library(${objects} OBJECT ${D_SOURCES})
    target_link_libraries(${objects} PRIVATE hkernel_api ${D_LIBS})
    target_compile_definitions(${objects} PRIVATE ${D_DEFINES})
    set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
    set(shared $<TARGET_OBJECTS:${objects}>)
  endif()
  foreach(generation IN LISTS HALVEX_DRIVER_GENERATIONS)
    set(target ${generation}${suffix})
    add_library(${target} ${kind} ${shared} ${D_GENERATION_SOURCES})
    target_link_libraries(${target} PRIVATE hkernel_api ${D_LIBS})
    string(SUBSTRING ${generation} 0 1 initial)
    string(SUBSTRING ${generation} 1 -1 rest)
    string(TOUPPER ${initial} initial)
    target_compile_definitions(${target} PRIVATE ${D_DEFINES} VEXA_IMAGE_GENERATION=VexaGeneration${initial}${rest})
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    foreach(import IN LISTS D_IMPORTS)
      target_link_libraries(${target} PRIVATE ${generation}${import})
    endforeach()
    if(HALVEX_KERNEL_IMAGES)
      halvex_make_kernel_image(${target} ${generation} ${kind} "${D_IMPORTS}" ${D_EXACT_IMPORTS})
    else()
      set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${D_OUTPUT_DIRECTORY})
    endif()
  endforeach()
endfunction()

# A native-subsystem image entered at DriverEntry that links against the kernel's import libraries
# and nothing else (no C runtime, no start files); a SHARED one is an export driver with an import
# library for its importers. Once linked, its import list is checked (scripts/check-kernel-imports.sh).
function(halvex_make_kernel_image target generation kind imports exact)
  set(out ${CMAKE_BINARY_DIR}/drivers)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".sys" IMPORT_PREFIX ""
                        RUNTIME_OUTPUT_DIRECTORY ${out} LIBRARY_OUTPUT_DIRECTORY ${out}
                        ARCHIVE_OUTPUT_DIRECTORY ${out})
  # The i386 entry is stdcall: its symbol has the leading underscore and its argument bytes.
  set(entry DriverEntry)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(entry _DriverEntry@8)
  endif()
  target_link_options(${target} PRIVATE -nostdlib -nostartfiles -Wl,--subsystem,native
                      -Wl,--entry,${entry} -Wl,--exclude-all-symbols -Wl,--no-insert-timestamp)
  target_link_libraries(${target} PRIVATE ntoskrnl hal usbd gcc)
  # An export driver that imports from no support library is a support library itself.
  set(role driver)
  if(kind STREQUAL "SHARED" AND NOT imports)
    set(role support)
  endif()
  set(allowed)
  foreach(import IN LISTS imports)
    list(APPEND allowed ${HALVEX_IMPORT_LISTS}/${import}.txt)
  endforeach()
  list(JOIN allowed "," allowed)
  set(mode subset)
  if(exact)
    set(mode exact)
  endif()
  # The check runs with the link, so a change of the lists or of the check links again.
  file(GLOB lists ${HALVEX_IMPORT_LISTS}/*.txt)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HALVEX_IMPORT_CHECK} ${lists})
  add_custom_command(TARGET ${target} POST_BUILD VERBATIM
    COMMAND ${HALVEX_IMPORT_CHECK} --objdump ${HALVEX_OBJDUMP} --role ${role} --generation ${generation} --lists ${HALVEX_IMPORT_LISTS}
            --support "${allowed}" --mode ${mode} $<TARGET_FILE:${target}>)
endfunction()
