#!/usr/bin/env bash
# Builds the static libraries a self-contained player links (SDL2, SDL2_image with
# libpng, zlib and libjpeg-turbo, SDL2_ttf with FreeType, SDL2_mixer with its built-in MP3/Ogg/FLAC decoders and
# libmodplug for tracker modules, GLEW, KISS FFT) from their Debian source packages, for
# one of three targets:
#
#   scripts/build-deps.sh windows   64-bit Windows, with Debian's mingw-w64
#   scripts/build-deps.sh linux     the portable Linux player: glibc 2.28 and libc++, with
#                                   the Zig toolchain of scripts/install-zig.sh
#   scripts/build-deps.sh web       the browser (WebAssembly), with Debian's emscripten; no GLEW:
#                                   emscripten's GL library has the functions and a GLEW
#                                   header whose glewInit() succeeds
#
# into a cache keyed by the pinned versions, this script, the target's toolchain file and
# (for Linux) the toolchain's own folder. Prints the cache's prefix on stdout (the only
# thing it prints there); progress goes to stderr. A second run with the same key only
# prints the path. The libraries are installed into a work folder first and renamed to the
# prefix when all are built, so an interrupted build never leaves a prefix that looks done.
#
#   BEATLINE_DEPS_CACHE  where the prefixes live (default ~/.cache/beatline-TARGET-deps)
#   JOBS                 parallel compile jobs (default 2)
#
# Each library is built with only what the player uses: static, no shared copies,
# samples, tests or docs, and no optional codec that needs another library.
set -euo pipefail

target=${1:-}
case $target in
  windows | linux | web) ;;
  *)
    echo "usage: scripts/build-deps.sh windows|linux|web" >&2
    exit 2
    ;;
esac

# Pinned Debian bookworm source versions (package=version, as apt-get source takes them),
# each one a version bookworm's main archive carries: sources pinned to the security
# archive's pool could not be fetched from every build machine.
sources=(
  libsdl2=2.26.5+dfsg-1
  libsdl2-image=2.6.3+dfsg-1
  libsdl2-ttf=2.20.1+dfsg-2
  libsdl2-mixer=2.6.2+dfsg-2
  freetype=2.12.1+dfsg-5+deb12u4
  libmodplug=1:0.8.9.0-3
  glew=2.2.0-4
  kissfft=131.1.0-4.1~deb12u1
  zlib=1:1.2.13.dfsg-1
  libpng1.6=1.6.39-2+deb12u5
  libjpeg-turbo=1:2.1.5-2
)

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-2}
say() { echo "build-deps $target: $*" >&2; }

if [ "$target" = windows ]; then
  toolchain=$repo/cmake/MinGW64.cmake
  toolchain_id=mingw-w64
  cc=x86_64-w64-mingw32-gcc-posix
  cxx=x86_64-w64-mingw32-g++-posix
  ar=x86_64-w64-mingw32-gcc-ar-posix
  needed_tools=("$cc" "$cxx")
elif [ "$target" = web ]; then
  toolchain=$repo/cmake/Emscripten.cmake
  # emscripten's tools run on node and look for its modules (acorn) in Debian's folder.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  command -v emcc >/dev/null || { echo "build-deps web: emcc is missing; run scripts/install-deps.sh" >&2; exit 1; }
  toolchain_id=$(emcc --version | head -n1)
  cc=emcc
  cxx=em++
  ar=emar
  needed_tools=(emcc em++ emar emcmake node)
else
  toolchain=$repo/cmake/ZigLinux.cmake
  zig=$(bash "$repo/scripts/install-zig.sh")
  toolchain_id=$zig
  cc=$zig/bin/cc
  cxx=$zig/bin/c++
  ar=$zig/bin/ar
  needed_tools=(wayland-scanner pkg-config)
fi

cache_root=${BEATLINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/beatline-$target-deps}
key=$( (printf '%s\n' "${sources[@]}" "$toolchain_id"; cat "${BASH_SOURCE[0]}" "$toolchain") | sha256sum | cut -c1-16)
final=$cache_root/$key

mkdir -p "$cache_root"
# Two builds at once (make windows run twice) wait for each other instead of colliding.
exec 9>"$cache_root/$key.lock"
flock 9
if [ -f "$final/.complete" ]; then
  echo "$final"
  exit 0
fi

for tool in "${needed_tools[@]}" apt-get dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || { say "$tool is missing; run scripts/install-deps.sh"; exit 1; }
done

started=$(date +%s)
# Work folders that an interrupted build left (the lock says no build runs now), and a
# prefix without its mark from before builds were renamed into place.
rm -rf "$cache_root/$key".work.* "$final"
work=$(mktemp -d "$cache_root/$key.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Where the libraries are installed while they are built; moved to $final at the end.
prefix=$work/prefix
mkdir -p "$prefix"/{include,lib/pkgconfig}

# A private apt state holding only Debian's source lists: no root, and the system's
# sources and package lists stay as they are. The security archive is left out: every
# pinned version is in the main archive, and its pool is not reachable from every mirror.
apt_dir=$work/apt
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root -qq)
say "fetching ${sources[*]}"
apt-get "${apt_options[@]}" update >&2
mkdir -p "$work/src"
(cd "$work/src" && apt-get "${apt_options[@]}" source "${sources[@]}" >&2)
src() { find "$work/src" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n1; }

# emcmake sets what emscripten's CMake platform expects around the toolchain file.
configure_wrapper=()
[ "$target" != web ] || configure_wrapper=(emcmake)
cross_cmake() { # source-dir build-dir options...
  local source=$1 build=$2
  shift 2
  ${configure_wrapper[@]+"${configure_wrapper[@]}"} cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBEATLINE_STATIC_DEPS="$prefix" \
    -DBEATLINE_ZIG="${zig:-}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >&2
  cmake --build "$build" -j"$jobs" >&2
  cmake --install "$build" >&2
}

# pkg-config files for the libraries built without their own build system, named as
# Debian's so that the player's build asks for the same modules on both systems.
write_pc() { # name version cflags libs
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $1
Description: $1 (static, for the $target player)
Version: $2
Cflags: -I\${includedir} $3
Libs: -L\${libdir} $4
EOF
}

# The client headers of the Linux desktop's window systems, GL and sound servers, from
# Debian's -dev packages, in a folder of their own: SDL compiles its back ends against
# them, but /usr/include as a whole would put glibc 2.36's headers before the toolchain's
# 2.28 ones. The libraries themselves are not linked: SDL opens them at run time.
desktop_headers() {
  local dir=$work/desktop-include name
  mkdir -p "$dir"
  for name in X11 GL EGL KHR alsa pulse xkbcommon /usr/include/wayland-*.h; do
    name=${name#/usr/include/}
    [ -e "/usr/include/$name" ] || { say "/usr/include/$name is missing; run scripts/install-deps.sh"; exit 1; }
    ln -s "/usr/include/$name" "$dir/$name"
  done
  echo "$dir"
}

say "SDL2"
# Only the subsystems the player and its libraries use; audio stays whole so that the
# player finds whichever output the machine offers (or SDL_AUDIODRIVER names).
sdl_options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF
  -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_RENDER=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF)
if [ "$target" = windows ]; then
  sdl_options+=(-DSDL_DIRECTX=OFF -DSDL_RENDER_D3D=OFF)
elif [ "$target" = web ]; then
  # The browser's canvas, events, timer and Web Audio output; no threads (no
  # SharedArrayBuffer needed, so the page works from any plain server). WebGL comes
  # through SDL's own Emscripten driver, not its GLES back end.
  sdl_options=(-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_RENDER=OFF)
else
  # X11 and Wayland windows, ALSA, PulseAudio and PipeWire sound, GLX and EGL, each
  # opened with dlopen when the player starts (SDL's *_SHARED defaults), so the player
  # needs none of them to start and uses whichever the desktop has. Nothing else:
  # no KMS console, input method, udev or the rarer sound servers.
  headers=$(desktop_headers)
  # Zig links against no library of this system, so SDL's probes that link one are
  # answered here: ALSA is there (its headers were found) and opened at run time, and the
  # clock comes from the C library itself, not librt.
  sdl_options+=(-DCMAKE_C_FLAGS="-idirafter $headers" -DX_INCLUDEDIR="$headers"
    -DHAVE_LIBASOUND=ON -DFOUND_CLOCK_GETTIME_LIBRT=OFF
    -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON -DSDL_WAYLAND_LIBDECOR=OFF
    -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON
    -DSDL_PIPEWIRE=ON -DSDL_PIPEWIRE_SHARED=ON -DSDL_OPENGL=ON
    -DSDL_KMSDRM=OFF -DSDL_IBUS=OFF -DSDL_DBUS=OFF -DSDL_LIBUDEV=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF
    -DSDL_ESD=OFF -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_DIRECTFB=OFF -DSDL_FUSIONSOUND=OFF -DSDL_OSS=OFF
    -DSDL_LIBSAMPLERATE=OFF -DSDL_RPATH=OFF)
fi
cross_cmake "$(src libsdl2)" "$work/build/sdl2" "${sdl_options[@]}"
for back_end in X11 WAYLAND ALSA PULSEAUDIO PIPEWIRE; do
  [ "$target" = linux ] || break
  grep -q "SDL_VIDEO_DRIVER_$back_end 1\|SDL_AUDIO_DRIVER_$back_end 1" "$prefix/include/SDL2/SDL_config.h" ||
    { say "SDL was configured without its $back_end back end"; exit 1; }
done

say "zlib"
# Only the static library: its CMake build always makes the DLL too, so build one target.
zlib=$(src zlib)
# Outside MinGW its CMake file names the DLL's Windows resource, which Debian's source
# leaves out; configure only needs the name to exist (the DLL is never built).
mkdir -p "$zlib/win32"
[ -e "$zlib/win32/zlib1.rc" ] || : >"$zlib/win32/zlib1.rc"
# For the browser, whose shared libraries are static ones too, both of zlib's targets make
# libz.a: Ninja refuses such a build file, make builds the one asked for.
zlib_generator=Ninja
[ "$target" != web ] || zlib_generator="Unix Makefiles"
${configure_wrapper[@]+"${configure_wrapper[@]}"} cmake -S "$zlib" -B "$work/build/zlib" -G "$zlib_generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DBEATLINE_STATIC_DEPS="$prefix" -DBEATLINE_ZIG="${zig:-}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >&2
cmake --build "$work/build/zlib" -j"$jobs" --target zlibstatic >&2
# Named libz.a on Linux and in the browser (as the shared library), libzlibstatic.a for MinGW.
zlib_archive=$work/build/zlib/libz.a
[ "$target" != windows ] || zlib_archive=$work/build/zlib/libzlibstatic.a
cp "$zlib_archive" "$prefix/lib/libz.a"
cp "$zlib/zlib.h" "$work/build/zlib/zconf.h" "$prefix/include/"
write_pc zlib 1.2.13 "" "-lz"

say "FreeType"
# With the zlib above for its gzip-compressed fonts: without it FreeType compiles in its
# own copy of zlib, whose symbols collide with the one libpng links.
cross_cmake "$(src freetype)" "$work/build/freetype" -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON

say "SDL2_ttf"
cross_cmake "$(src libsdl2-ttf)" "$work/build/ttf" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF \
  -DSDL2TTF_HARFBUZZ=OFF

say "libpng"
cross_cmake "$(src libpng1.6)" "$work/build/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF

say "libjpeg-turbo"
# Its configure step runs a test program for the type sizes, which the browser build
# cannot: wasm32's are given.
jpeg_options=()
[ "$target" != web ] || jpeg_options=(-DSIZE_T=4 -DUNSIGNED_LONG=4)
cross_cmake "$(src libjpeg-turbo)" "$work/build/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=OFF -DREQUIRE_SIMD=OFF ${jpeg_options[@]+"${jpeg_options[@]}"}

say "SDL2_image"
# PNG and JPEG through libpng and libjpeg-turbo, the decoders fuzzed upstream for hostile
# input (the bundled stb_image is not used).
cross_cmake "$(src libsdl2-image)" "$work/build/image" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF \
  -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_BACKEND_WIC=OFF \
  -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
  -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF \
  -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF \
  -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_XCF=OFF \
  -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF

say "libmodplug"
# Its autotools build only probes for these; compiling the sources directly saves a
# configure run.
modplug=$(src libmodplug)
mkdir -p "$work/build/modplug" "$prefix/include/libmodplug"
# Its C++ predates C++17 (`register`), which clang refuses; glibc has setenv, MinGW not.
modplug_flags="-std=gnu++14"
[ "$target" = windows ] || modplug_flags+=" -DHAVE_SETENV"
for file in "$modplug"/src/*.cpp; do
  echo "$cxx -c -O2 $modplug_flags -fno-exceptions -ffast-math -fno-common -D_REENTRANT \
    -DMODPLUG_BUILD=1 -DMODPLUG_STATIC -DHAVE_INTTYPES_H -DHAVE_STDINT_H -DHAVE_MALLOC_H -DHAVE_SINF \
    -I$modplug/src -I$modplug/src/libmodplug -w $file -o $work/build/modplug/$(basename "$file" .cpp).o"
done | xargs -P"$jobs" -I{} sh -c '{}'
"$ar" rcs "$prefix/lib/libmodplug.a" "$work/build/modplug"/*.o
cp "$modplug/src/modplug.h" "$prefix/include/libmodplug/"
# Zig's c++ and em++ link their libc++ by themselves.
cxx_runtime=-lstdc++
[ "$target" = windows ] || cxx_runtime=
write_pc libmodplug 0.8.9.0 "-I\${includedir}/libmodplug -DMODPLUG_STATIC" "-lmodplug $cxx_runtime"

say "SDL2_mixer"
# MP3, Ogg Vorbis and FLAC through the bundled dr_mp3, stb_vorbis and dr_flac; WAV as
# music too; modules through libmodplug; no MIDI, Opus or external command.
cross_cmake "$(src libsdl2-mixer)" "$work/build/mixer" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF \
  -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
  -DSDL2MIXER_FLAC=ON -DSDL2MIXER_FLAC_LIBFLAC=OFF -DSDL2MIXER_FLAC_DRFLAC=ON \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
  -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON \
  -DSDL2MIXER_MOD=ON -DSDL2MIXER_MOD_MODPLUG=ON -DSDL2MIXER_MOD_MODPLUG_SHARED=OFF -DSDL2MIXER_MOD_XMP=OFF \
  -Dmodplug_COMPILE_OPTIONS=-DMODPLUG_STATIC

say "GLEW"
glew=$(src glew)
mkdir -p "$prefix/include/GL"
if [ "$target" = web ]; then
  say "GLEW is not built for the browser: emscripten has the GL functions"
elif [ "$target" = windows ]; then
  "$cc" -c -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$glew/include" "$glew/src/glew.c" -o "$work/build/glew.o"
  "$ar" rcs "$prefix/lib/libglew32.a" "$work/build/glew.o"
  cp "$glew"/include/GL/{glew.h,wglew.h} "$prefix/include/GL/"
  write_pc glew 2.2.0 "-DGLEW_STATIC" "-lglew32 -lopengl32"
else
  # The player links no libGL: SDL opens the desktop's GL library (GLX or EGL) at run
  # time. GLEW's window-system-free build (the one it has for OSMesa) asks for every
  # function through one call, here SDL_GL_GetProcAddress; the GL 1.1 functions that
  # GLEW leaves to libGL become forwarders that ask SDL the same way on their first call.
  mkdir -p "$work/build/glew-include/GL"
  echo "void* OSMesaGetProcAddress(const char* name); /* defined in gl-forwarders.c */" \
    >"$work/build/glew-include/GL/osmesa.h"
  python3 "$repo/scripts/gl-forwarders.py" "$glew/include/GL/glew.h" >"$work/build/gl-forwarders.c"
  "$cc" -c -O2 -DGLEW_STATIC -DGLEW_NO_GLU -DGLEW_OSMESA -I"$glew/include" -I"$work/build/glew-include" \
    "$glew/src/glew.c" -o "$work/build/glew.o"
  "$cc" -c -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$glew/include" -I"$prefix/include/SDL2" \
    "$work/build/gl-forwarders.c" -o "$work/build/gl-forwarders.o"
  "$ar" rcs "$prefix/lib/libGLEW.a" "$work/build/glew.o" "$work/build/gl-forwarders.o"
  cp "$glew"/include/GL/glew.h "$prefix/include/GL/"
  # No GLU either: glew.h would include its header, which the player does not use.
  write_pc glew 2.2.0 "-DGLEW_STATIC -DGLEW_NO_GLU" "-lGLEW"
fi

say "KISS FFT"
# The float real-input FFT, as Debian's kissfft-float: same scalar, same header folder.
kiss=$(src kissfft)
mkdir -p "$prefix/include/kissfft"
for file in kiss_fft kiss_fftr; do
  "$cc" -c -O2 -Dkiss_fft_scalar=float -I"$kiss" "$kiss/$file.c" -o "$work/build/$file.o"
done
"$ar" rcs "$prefix/lib/libkissfft-float.a" "$work/build"/kiss_fft{,r}.o
cp "$kiss"/{kiss_fft.h,kiss_fftr.h,kiss_fft_log.h} "$prefix/include/kissfft/"
write_pc kissfft-float 131.1.0 "-I\${includedir}/kissfft -Dkiss_fft_scalar=float" "-lkissfft-float"

printf '%s\n' "${sources[@]}" >"$prefix/VERSIONS"
# The pkg-config, CMake and sdl2-config files name the folder they were installed in.
grep -rlIF "$prefix" "$prefix" | xargs -r sed -i "s|$prefix|$final|g"
touch "$prefix/.complete"
mv "$prefix" "$final"
say "done in $(($(date +%s) - started)) s: $final"
echo "$final"
