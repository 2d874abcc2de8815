#include "render/ImageDecoding.h"

#include <SDL_image.h>

#include "render/PixelBudget.h"

#include "content/Log.h"

#include <algorithm>
#include <cctype>
#include <climits>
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

// Reads fixed-size fields from an image's first bytes; every read is checked against
// the length, so a short or crafted header gives nothing rather than a stray read.
struct HeaderReader {
    const uint8_t* data;
    size_t size;

    bool has(size_t offset, size_t count) const { return count <= size && offset <= size - count; }
    bool startsWith(const char* magic) const {
        const size_t count = std::strlen(magic);
        return has(0, count) && std::memcmp(data, magic, count) == 0;
    }
    uint32_t bigEndian(size_t offset, size_t count) const {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | data[offset + i];
        return value;
    }
    uint32_t littleEndian(size_t offset, size_t count) const {
        uint32_t value = 0;
        for (size_t i = count; i > 0; --i)
            value = value << 8 | data[offset + i - 1];
        return value;
    }
};

// The first chunk is IHDR: width and height, 32 bits each.
std::optional<ImageSize> pngSize(const HeaderReader& header) {
    if (!header.has(8, 16) || std::memcmp(header.data + 12, "IHDR", 4) != 0) return std::nullopt;
    return ImageSize{header.bigEndian(16, 4), header.bigEndian(20, 4)};
}

bool isJpegFrameMarker(uint8_t marker) {
    // SOF0 to SOF15, apart from DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments by their lengths alone, reading none of their contents (the
// Huffman and quantisation tables come before the frame header), up to the first frame
// header. Nothing when a scan starts first or the segments run past the end.
std::optional<ImageSize> jpegSize(const HeaderReader& header) {
    size_t at = 2;
    while (header.has(at, 2)) {
        if (header.data[at] != 0xFF) return std::nullopt;
        const uint8_t marker = header.data[at + 1];
        if (marker == 0xFF) { // fill byte before a marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (marker == 0xD9 || marker == 0xDA || !header.has(at, 2)) return std::nullopt;
        const size_t segment = header.bigEndian(at, 2);
        if (segment < 2) return std::nullopt;
        if (isJpegFrameMarker(marker)) {
            if (segment < 7 || !header.has(at, 7)) return std::nullopt;
            return ImageSize{header.bigEndian(at + 5, 2), header.bigEndian(at + 3, 2)};
        }
        at += segment;
    }
    return std::nullopt;
}

// The decoder allocates the first image's own size, which may exceed the logical screen:
// the probe walks past the colour table and extension blocks to its descriptor.
std::optional<ImageSize> gifSize(const HeaderReader& header) {
    if (!header.has(10, 3)) return std::nullopt;
    const uint8_t flags = header.data[10];
    size_t at = 13 + ((flags & 0x80) ? 3 * (size_t(2) << (flags & 7)) : 0);
    while (header.has(at, 1)) {
        const uint8_t block = header.data[at];
        if (block == 0x2C) {
            if (!header.has(at + 1, 8)) return std::nullopt;
            return ImageSize{header.littleEndian(at + 5, 2), header.littleEndian(at + 7, 2)};
        }
        if (block != 0x21 || !header.has(at + 1, 1)) return std::nullopt;
        at += 2; // introducer and label, then sub-blocks up to an empty one
        while (header.has(at, 1) && header.data[at] != 0)
            at += 1 + size_t(header.data[at]);
        ++at;
    }
    return std::nullopt;
}

// A BMP's info header follows the 14-byte file header; its first field is its own size.
// The old 12-byte header has 16-bit sides; the others 32-bit ones, height negative for
// rows stored top down.
std::optional<ImageSize> bmpSize(const HeaderReader& header) {
    if (!header.has(14, 4)) return std::nullopt;
    if (header.littleEndian(14, 4) == 12) {
        if (!header.has(18, 4)) return std::nullopt;
        return ImageSize{header.littleEndian(18, 2), header.littleEndian(20, 2)};
    }
    if (!header.has(18, 8)) return std::nullopt;
    const int64_t height = int32_t(header.littleEndian(22, 4));
    return ImageSize{int32_t(header.littleEndian(18, 4)), height < 0 ? -height : height};
}

std::optional<ImageSize> qoiSize(const HeaderReader& header) {
    if (!header.has(4, 8)) return std::nullopt;
    return ImageSize{header.bigEndian(4, 4), header.bigEndian(8, 4)};
}

// "P1" to "P6", then width and height as decimal text, with whitespace and "#" comments
// between them.
std::optional<ImageSize> pnmSize(const HeaderReader& header) {
    size_t at = 2;
    const auto number = [&]() -> std::optional<int64_t> {
        while (header.has(at, 1)) {
            const uint8_t c = header.data[at];
            if (c == '#')
                while (header.has(at, 1) && header.data[at] != '\n' && header.data[at] != '\r')
                    ++at;
            else if (std::isspace(c))
                ++at;
            else
                break;
        }
        int64_t value = 0;
        const size_t first = at;
        while (header.has(at, 1) && std::isdigit(header.data[at]) && value <= INT32_MAX)
            value = value * 10 + (header.data[at++] - '0');
        if (at == first) return std::nullopt;
        return value;
    };
    const std::optional<int64_t> width = number();
    const std::optional<int64_t> height = width ? number() : std::nullopt;
    if (!height) return std::nullopt;
    return ImageSize{*width, *height};
}

} // namespace

SurfacePtr decodeImageBytes(const uint8_t* bytes, size_t length) {
    // Only the two decoders fuzzed upstream for hostile input, libpng and libjpeg-turbo:
    // SDL2_image's detection would also hand the bytes to its own SVG, XCF, PCX and
    // other readers, which nobody hardened for them.
    const HeaderReader header{bytes, length};
    const bool png = header.startsWith("\x89PNG\r\n\x1a\n");
    if (!png && !header.startsWith("\xff\xd8\xff")) {
        SDL_SetError("not a PNG or JPEG image");
        return nullptr;
    }
    SDL_RWops* stream = openMemoryReader(bytes, length);
    if (!stream) return nullptr;
    SurfacePtr decoded(png ? IMG_LoadPNG_RW(stream) : IMG_LoadJPG_RW(stream));
    SDL_RWclose(stream);
    return decoded;
}

std::optional<ImageSize> imageSizeOf(const uint8_t* bytes, size_t length) {
    const HeaderReader header{bytes, length};
    if (header.startsWith("\x89PNG\r\n\x1a\n")) return pngSize(header);
    if (header.startsWith("\xff\xd8")) return jpegSize(header);
    if (header.startsWith("GIF87a") || header.startsWith("GIF89a")) return gifSize(header);
    if (header.startsWith("BM")) return bmpSize(header);
    if (header.startsWith("qoif")) return qoiSize(header);
    if (length >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return pnmSize(header);
    return std::nullopt;
}

SurfacePtr decodeTextureImage(const std::string& owner, const uint8_t* bytes, size_t length) {
    // The header's size is checked before the decoder allocates it; formats whose size
    // the probe cannot read are checked once decoded.
    const std::optional<ImageSize> announced = imageSizeOf(bytes, length);
    if (announced && !takePixels(owner, announced->width, announced->height)) return nullptr;
    const SurfacePtr decoded = decodeImageBytes(bytes, length);
    if (!decoded) {
        logFormat(LogLevel::Warning, "render", "%s: the image does not decode (%s); left out", owner.c_str(),
                  IMG_GetError());
        return nullptr;
    }
    if (!announced && !takePixels(owner, decoded->w, decoded->h)) return nullptr;
    return premultipliedRgba(decoded.get());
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

SurfacePtr straightRgba(SDL_Surface* image) {
    // Converting copies without blending; a colour key becomes alpha 0.
    return SurfacePtr(SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGBA32, 0));
}

} // namespace beatline
