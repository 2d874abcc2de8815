# The player's libraries for the self-contained builds (the Windows cross-build, the
# portable Linux player and the browser's): the same imported targets the Linux build gets from the system,
# made from the static prefix of scripts/build-deps.sh (BEATLINE_STATIC_DEPS) and, for the
# header-only libraries, from the Linux packages' headers. Everything links statically,
# the C++ runtime included; on Windows the C runtime and winpthread too, so the player is
# one .exe with no DLL beside it, and on Linux all but the C library, which stays the
# system's (the oldest it accepts is the toolchain's, glibc 2.28). In the browser GL and
# the GLEW header come with emscripten itself (WebGL2 behind the GL ES 3 functions).
if(NOT BEATLINE_STATIC_DEPS OR NOT EXISTS ${BEATLINE_STATIC_DEPS}/.complete)
    message(FATAL_ERROR "BEATLINE_STATIC_DEPS must name a prefix made by scripts/build-deps.sh")
endif()

find_package(PkgConfig REQUIRED)

# A target named as on Linux: `libraries` first, then the static flags of the prefix's
# pkg-config modules. SDL2_image, SDL2_ttf and SDL2_mixer install no pkg-config file
# when built with CMake for Windows; their headers sit beside SDL's.
function(beatline_static_target name)
    cmake_parse_arguments(TARGET "" "" "LIBRARIES;MODULES" ${ARGN})
    string(MAKE_C_IDENTIFIER ${name} var)
    # Asked anew at every configure: a rebuilt prefix has another path.
    unset(__pkg_config_checked_${var} CACHE)
    pkg_check_modules(${var} REQUIRED QUIET ${TARGET_MODULES})
    add_library(${name} INTERFACE IMPORTED)
    set_target_properties(${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${${var}_STATIC_INCLUDE_DIRS}"
        INTERFACE_COMPILE_OPTIONS "${${var}_STATIC_CFLAGS_OTHER}"
        INTERFACE_LINK_LIBRARIES "${TARGET_LIBRARIES};${${var}_STATIC_LDFLAGS}")
endfunction()

beatline_static_target(PkgConfig::SDL2 LIBRARIES -lSDL2_image -lpng16 -ljpeg -lz -lSDL2_ttf MODULES freetype2 sdl2)
if(EMSCRIPTEN)
    # emcc takes -lSDL2_mixer for its own SDL2_mixer port, which it would fetch: the path it is.
    beatline_static_target(PkgConfig::SDL2_MIXER LIBRARIES ${BEATLINE_STATIC_DEPS}/lib/libSDL2_mixer.a
                           MODULES libmodplug sdl2)
else()
    beatline_static_target(PkgConfig::SDL2_MIXER LIBRARIES -lSDL2_mixer MODULES libmodplug sdl2)
endif()
beatline_static_target(PkgConfig::KISSFFT MODULES kissfft-float)
add_library(OpenGL::GL INTERFACE IMPORTED)
if(EMSCRIPTEN)
    add_library(GLEW::GLEW INTERFACE IMPORTED)
    set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_OPTIONS "-sMIN_WEBGL_VERSION=2;-sMAX_WEBGL_VERSION=2")
else()
    beatline_static_target(GLEW::GLEW MODULES glew)
endif()
if(WIN32)
    set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
endif() # on Linux GLEW's library holds the GL functions, found through SDL at run time

# Only these names from the Linux include folder, so that no glibc header can shadow
# the toolchain's.
set(BEATLINE_LINUX_HEADERS ${CMAKE_BINARY_DIR}/linux-headers)
file(MAKE_DIRECTORY ${BEATLINE_LINUX_HEADERS})
foreach(header nlohmann glm tiny_gltf.h)
    if(NOT EXISTS /usr/include/${header})
        message(FATAL_ERROR "/usr/include/${header} is missing; run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK /usr/include/${header} ${BEATLINE_LINUX_HEADERS}/${header} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${BEATLINE_LINUX_HEADERS})
add_library(glm::glm INTERFACE IMPORTED)
set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${BEATLINE_LINUX_HEADERS})

if(WIN32)
    add_link_options(-static -static-libgcc -static-libstdc++)
endif() # Zig and emscripten link their libc++, libc++abi, libunwind and compiler-rt statically by itself
