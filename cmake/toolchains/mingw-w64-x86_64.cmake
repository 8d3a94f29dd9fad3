# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (gcc-mingw-w64-x86-64-win32,
# g++-mingw-w64-x86-64-win32, mingw-w64-x86-64-dev). Used by cmake/kernel-images, which builds the
# drivers as native kernel images against the DDK headers that come with mingw-w64-x86-64-dev.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(HALVEX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
