# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model,
# which std::thread and std::mutex need). Used by scripts/build-deps.sh for the
# libraries and by `make windows` for the player.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BEATLINE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BEATLINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BEATLINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BEATLINE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BEATLINE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BEATLINE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${BEATLINE_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# Libraries and packages come from the cross prefix (BEATLINE_STATIC_DEPS, passed on the
# command line and kept for try_compile) and the compiler's own sysroot, never from the
# Linux system.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BEATLINE_STATIC_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${BEATLINE_MINGW_TRIPLE} ${BEATLINE_STATIC_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(BEATLINE_STATIC_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} ${BEATLINE_STATIC_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
