#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace beatline {

struct FreeSurface {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// Decodes a PNG (libpng) or JPEG (libjpeg-turbo) held in memory, through SDL2_image; null,
// with SDL's error set, for any other bytes. Damaged or truncated files fail rather than hang.
SurfacePtr decodeImageBytes(const uint8_t* bytes, size_t length);

struct ImageSize {
    int64_t width = 0; // pixels
    int64_t height = 0;
};

// The size an encoded image's header announces, the size the decoder will allocate, read
// without decoding anything (for a JPEG, up to its frame header; for a GIF, its first
// image); nothing for bytes whose format the probe does not know (PNG, JPEG, GIF, BMP,
// QOI and PNM are known) or whose header is damaged or cut short.
std::optional<ImageSize> imageSizeOf(const uint8_t* bytes, size_t length);

// A texture's image as the players decode it: the announced size is checked against the
// side limit and the pixel budget before decoding (a format the probe does not know, once
// decoded), then the pixels are premultiplied RGBA8. Null after one warning line naming
// `owner` when the image is refused or does not decode.
SurfacePtr decodeTextureImage(const std::string& owner, const uint8_t* bytes, size_t length);

// A 32-bit surface with bytes R, G, B, A in memory, fully transparent black.
SurfacePtr createRgbaSurface(int width, int height);

// `image` blended onto transparent black with its own blend mode: an image with alpha
// gets its colours multiplied by alpha and keeps its alpha; one without arrives opaque.
SurfacePtr premultipliedRgba(SDL_Surface* image);

// `image` converted to bytes R, G, B, A with straight (not premultiplied) alpha, as glTF
// images are stored; a colour key becomes transparent pixels.
SurfacePtr straightRgba(SDL_Surface* image);

} // namespace beatline
