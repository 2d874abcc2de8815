#pragma once

#include <cstddef>

// The loading screen's files, compiled into the player so that it can show
// progress before the content package is read. Generated at build time from
// app/assets/ (see cmake/EmbedAssets.cmake); made by scripts/make-loader-assets.sh.
namespace beatline::assets {

// loader.png: 1600 x 1600 PNG, 1-bit palette, black ink on white.
extern const unsigned char loaderImage[];
extern const size_t loaderImageSize; // bytes

// loader.mp3: a jingle of about 1.2 s, mono 44.1 kHz MP3.
extern const unsigned char loaderSound[];
extern const size_t loaderSoundSize; // bytes

// loader.frag: the loading screen's GLSL fragment shader, followed by a zero byte
// that loaderFragmentShaderSize does not count.
extern const unsigned char loaderFragmentShader[];
extern const size_t loaderFragmentShaderSize; // bytes

} // namespace beatline::assets
