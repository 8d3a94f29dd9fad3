# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (gcc-mingw-w64-x86-64-win32,
# g++-mingw-w64-x86-64-win32, mingw-w64-x86-64-dev). Used by cmake/kernel-images, which builds the
# drivers as native kernel images against the DDK headers that come with mingw-w64-x86-64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(HALVEX_MINGW_TRIPLET x86_64-w64-mingw32)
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
