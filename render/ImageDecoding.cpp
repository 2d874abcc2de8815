#include "render/ImageDecoding.h"

#include <SDL_image.h>

#include <climits>

// Only the header probe is used; private to this file, apart from the decoder the models use.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstring>

namespace beatline {

namespace {

// A read-only memory stream that zero-fills what it cannot supply. SDL2_image's PNG
// reader ignores short reads and lets libpng parse stale bytes again, which on some
// truncated files never ends; zeros make the decoder fail instead.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

MemoryReader& readerOf(SDL_RWops* stream) {
    return *static_cast<MemoryReader*>(stream->hidden.unknown.data1);
}

Sint64 SDLCALL streamSize(SDL_RWops* stream) {
    return Sint64(readerOf(stream).size);
}

Sint64 SDLCALL streamSeek(SDL_RWops* stream, Sint64 offset, int whence) {
    MemoryReader& reader = readerOf(stream);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? Sint64(reader.position)
                                                : Sint64(reader.size);
    const Sint64 target = base + offset;
    if (target < 0) return SDL_SetError("seek before the start of an image");
    reader.position = size_t(std::min<Sint64>(target, Sint64(reader.size)));
    return Sint64(reader.position);
}

size_t SDLCALL streamRead(SDL_RWops* stream, void* destination, size_t objectSize, size_t count) {
    MemoryReader& reader = readerOf(stream);
    if (objectSize == 0 || count == 0 || count > SIZE_MAX / objectSize) return 0;
    const size_t wanted = objectSize * count;
    const size_t available = std::min(wanted, reader.size - reader.position);
    std::memcpy(destination, reader.data + reader.position, available);
    std::memset(static_cast<uint8_t*>(destination) + available, 0, wanted - available);
    reader.position += available;
    return available / objectSize;
}

size_t SDLCALL streamWrite(SDL_RWops*, const void*, size_t, size_t) {
    return 0;
}

int SDLCALL streamClose(SDL_RWops* stream) {
    delete &readerOf(stream);
    SDL_FreeRW(stream);
    return 0;
}

SDL_RWops* openMemoryReader(const uint8_t* bytes, size_t length) {
    SDL_RWops* stream = SDL_AllocRW();
    if (!stream) return nullptr;
    stream->size = streamSize;
    stream->seek = streamSeek;
    stream->read = streamRead;
    stream->write = streamWrite;
    stream->close = streamClose;
    stream->type = SDL_RWOPS_UNKNOWN;
    stream->hidden.unknown.data1 = new MemoryReader{bytes, length};
    return stream;
}

} // namespace

SurfacePtr decodeImageBytes(const uint8_t* bytes, size_t length) {
    SDL_RWops* stream = openMemoryReader(bytes, length);
    if (!stream) return nullptr;
    return SurfacePtr(IMG_Load_RW(stream, 1)); // 1: the stream is closed after decoding
}

std::optional<ImageSize> imageSizeOf(const uint8_t* bytes, size_t length) {
    if (length > size_t(INT_MAX)) return std::nullopt;
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(bytes, int(length), &width, &height, &components)) return std::nullopt;
    return ImageSize{width, height};
}

SurfacePtr createRgbaSurface(int width, int height) {
    return SurfacePtr(
        SDL_CreateRGBSurface(0, width, height, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000));
}

SurfacePtr premultipliedRgba(SDL_Surface* image) {
    SurfacePtr rgba = createRgbaSurface(image->w, image->h);
    if (!rgba || SDL_UpperBlit(image, nullptr, rgba.get(), nullptr) != 0) return nullptr;
    return rgba;
}

} // namespace beatline
