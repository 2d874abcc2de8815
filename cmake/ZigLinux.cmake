# Builds the portable Linux player and its libraries with the Zig toolchain that
# scripts/install-zig.sh installs (BEATLINE_ZIG): its clang compiles for x86-64 against
# glibc 2.28 and links libc++ in, so the player starts on any Linux with that C library
# or a newer one. Used by scripts/build-deps.sh for the libraries and by `make portable`.
if(NOT BEATLINE_ZIG OR NOT EXISTS ${BEATLINE_ZIG}/.complete)
    message(FATAL_ERROR "BEATLINE_ZIG must name a toolchain made by scripts/install-zig.sh")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BEATLINE_ZIG BEATLINE_STATIC_DEPS)

set(CMAKE_C_COMPILER ${BEATLINE_ZIG}/bin/cc)
set(CMAKE_CXX_COMPILER ${BEATLINE_ZIG}/bin/c++)
set(CMAKE_AR ${BEATLINE_ZIG}/bin/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BEATLINE_ZIG}/bin/ranlib CACHE FILEPATH "")
# Where find_library looks for the desktop's libraries, whose names SDL records to open
# them at run time (clang as Zig runs it does not report Debian's multiarch folder).
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)

# The static prefix of scripts/build-deps.sh comes first, for packages, headers and
# libraries alike (SDL2_ttf must find the SDL and FreeType built there, not Debian's);
# Debian's own modules and libraries are there for the desktop client libraries that
# SDL's configure asks about.
if(BEATLINE_STATIC_DEPS)
    set(CMAKE_PREFIX_PATH ${BEATLINE_STATIC_DEPS})
    set(ENV{PKG_CONFIG_LIBDIR}
        ${BEATLINE_STATIC_DEPS}/lib/pkgconfig:/usr/lib/x86_64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
endif()
