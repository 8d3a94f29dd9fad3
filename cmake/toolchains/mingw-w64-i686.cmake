# Cross-compiles for 32-bit Windows (i386) with Debian's mingw-w64 (gcc-mingw-w64-i686-win32,
# g++-mingw-w64-i686-win32, mingw-w64-i686-dev). Used by cmake/kernel-images for the i386
# generation's kernel images, against the DDK headers that come with mingw-w64-i686-dev.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(HALVEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
