# Builds for the browser (WebAssembly) with Debian's emscripten: its own toolchain file, plus
# the static prefix of `scripts/build-deps.sh web` (BEATLINE_STATIC_DEPS) as a place to find
# libraries and pkg-config modules, and the flags every object of the player shares. Used by
# scripts/build-deps.sh for the libraries and by `make web` for the player.
#
# C++ exceptions are WebAssembly's own (-fwasm-exceptions): the player reports bad content
# by throwing. Emscripten's JavaScript-emulated exceptions are slower, and ASYNCIFY (a
# blocking main loop) crashed together with wasm exceptions and starved the page, so the
# browser drives the loop one frame at a time instead.
if(DEFINED ENV{EMSCRIPTEN_ROOT})
    set(BEATLINE_EMSCRIPTEN_ROOT $ENV{EMSCRIPTEN_ROOT})
else()
    set(BEATLINE_EMSCRIPTEN_ROOT /usr/share/emscripten)
endif()
include(${BEATLINE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BEATLINE_STATIC_DEPS)
if(BEATLINE_STATIC_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${BEATLINE_STATIC_DEPS})
    set(ENV{PKG_CONFIG_LIBDIR} ${BEATLINE_STATIC_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
