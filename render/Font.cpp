/*
 * Holds a font file's bytes with its name and point size, and opens them with SDL_ttf into
 * `handle`. Both constructors read the record first and then call open. Both readers release the
 * handle before replacing the bytes, because the open font reads from the memory of font_bytes.
 * Any failure to open leaves the handle null and logs one warning.
 */
#include "render/Font.h"

#include "content/Json.h"
#include "content/Log.h"

#include <climits>

namespace beatline {

namespace {

void reportUnopened(const Font& font, const std::string& why) {
    logFormat(LogLevel::Warning, "render",
              "Font \"%s\" (%s, %d pt): cannot open: %s; its texts stay transparent", font.name.c_str(),
              font.filename.c_str(), font.point_size, why.c_str());
}

} // namespace

Font::Font(PackageIn& in) {
    Font::fromBinary(in);
    open();
}

Font::Font(const Json& value, const SideFiles& files) {
    Font::fromJson(value, files);
    open();
}

void Font::open() {
    // Releasing first means every early return leaves no font open.
    handle.reset();
    // Packing and unpacking need only the bytes; nothing renders there.
    if (TTF_WasInit() == 0) return;
    // A point size of 0, which fromJson gets when "ptsize" is absent, fails this check.
    if (point_size < 1 || point_size > kMaxPointSize)
        return reportUnopened(*this, "point size outside 1 to " + std::to_string(kMaxPointSize));
    // SDL_RWFromConstMem takes an int length, so longer buffers are refused instead of truncated.
    if (font_bytes.length() > uint64_t(INT_MAX)) return reportUnopened(*this, "file too large");
    SDL_RWops* stream = SDL_RWFromConstMem(font_bytes.data(), int(font_bytes.length()));
    if (!stream) return reportUnopened(*this, SDL_GetError());
    // 1: the stream is closed with the font, or at once when opening fails.
    handle.reset(TTF_OpenFontRW(stream, 1, point_size));
    if (!handle) reportUnopened(*this, TTF_GetError());
}

Json Font::toJson(const SideFiles* external) const {
    Json value = {{"name", name}, {"ptsize", point_size}, {"filename", filename}};
    putBlob(value, "font_buffer", filename, font_bytes, external);
    return value;
}

// This write order (name, filename, point size, bytes) is the order fromBinary reads.
void Font::toBinary(PackageOut& out) const {
    out.writeString(name);
    out.writeString(filename);
    out.writeI32(point_size);
    font_bytes.toBinary(out);
}

void Font::fromJson(const Json& value, const SideFiles& files) {
    // The handle reads from font_bytes' memory, so it must be released before that memory is
    // replaced.
    handle.reset();
    name = jsonString(value, "name");
    filename = jsonString(value, "filename");
    point_size = jsonInt32(value, "ptsize", 0);
    font_bytes = takeBlob(value, "font_buffer", filename, files);
}

void Font::fromBinary(PackageIn& in) {
    handle.reset();
    name = in.readString("font name");
    filename = in.readString("font filename");
    point_size = in.readI32("font point size");
    font_bytes = ByteBuffer(in.readBlob("font bytes"));
}

} // namespace beatline
