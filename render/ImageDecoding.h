#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace beatline {

struct FreeSurface {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// Decodes an encoded image held in memory (anything SDL2_image reads); null when the
// bytes are not a decodable image. Damaged or truncated files fail rather than hang.
SurfacePtr decodeImageBytes(const uint8_t* bytes, size_t length);

struct ImageSize {
    int64_t width = 0; // pixels
    int64_t height = 0;
};

// The size an encoded image's header announces, read without decoding it; nothing for
// bytes whose format the probe does not know (PNG, JPEG, GIF, BMP, TGA, PSD, HDR, PNM
// are known) or whose header is damaged.
std::optional<ImageSize> imageSizeOf(const uint8_t* bytes, size_t length);

// A 32-bit surface with bytes R, G, B, A in memory, fully transparent black.
SurfacePtr createRgbaSurface(int width, int height);

// `image` blended onto transparent black with its own blend mode: an image with alpha
// gets its colours multiplied by alpha and keeps its alpha; one without arrives opaque.
SurfacePtr premultipliedRgba(SDL_Surface* image);

} // namespace beatline
