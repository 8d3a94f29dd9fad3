# Cross-compiles for 32-bit Windows (i386) with Debian's mingw-w64 (gcc-mingw-w64-i686-win32,
# g++-mingw-w64-i686-win32, mingw-w64-i686-dev). Used by cmake/kernel-images for the i386
# generation's kernel images, against the DDK headers that come with mingw-w64-i686-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(HALVEX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVEX_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${HALVEX_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${HALVEX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${HALVEX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${HALVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A kernel image links against no C runtime; compiler checks must not try to link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
