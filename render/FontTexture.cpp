#include "render/FontTexture.h"

#include "content/Json.h"
#include "content/Log.h"
#include "render/Font.h"
#include "render/PixelBudget.h"

#include <algorithm>

namespace beatline {

namespace {

constexpr SDL_Color kWhite = {255, 255, 255, 255};

// SDL2_ttf renders the whole wrapped text before the blit cuts it to the surface, so a
// long text would cost an image as tall as all its lines. Only the part that can
// reach the surface is handed over: the lines that start above its bottom plus one,
// and no more bytes than those lines can hold (each glyph is at least a pixel wide,
// and a line breaks after at most `width` of them). Lines cut this way no longer
// widen the block that centring places.
std::string_view reachablePart(std::string_view text, int lineSkip, int width, int height) {
    const size_t lines = size_t(height / std::max(lineSkip, 1)) + 2;
    size_t end = std::min(text.size(), lines * (size_t(width) + 1));
    size_t lineFeeds = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == '\n' && ++lineFeeds == lines) end = i;
    return text.substr(0, end);
}

void drawText(TextPicture& picture, const FontTexture& record) {
    TTF_Font* handle = record.font->handle.get();
    const std::string shown(
        reachablePart(picture.text, TTF_FontLineSkip(handle), record.width, record.height));
    // The Latin-1 entry point: every byte is one character, nothing is decoded as UTF-8.
    // No image comes back for an empty text.
    const SurfacePtr image(
        TTF_RenderText_Blended_Wrapped(handle, shown.c_str(), kWhite, Uint32(record.width)));
    if (!image) return;
    // White coverage blended onto transparent black stores (a, a, a, a). A block wider
    // than the surface gets a negative x when centred and is clipped on both sides.
    SDL_Rect at = {record.center ? (record.width - image->w) / 2 : 0, 0, 0, 0};
    SDL_UpperBlit(image.get(), nullptr, picture.surface.get(), &at);
}

} // namespace

FontTexture::FontTexture(PackageIn& in) {
    FontTexture::fromBinary(in);
}

FontTexture::FontTexture(const Json& value, const SideFiles& files) {
    FontTexture::fromJson(value, files);
}

void FontTexture::resolveReferences(const IdMap& ids) {
    attachFont(ids.find<Font>(font_id), "with id " + std::to_string(font_id));
}

void FontTexture::resolveNames(const Json& value, const NameIndex& names) {
    const std::string fontName = jsonString(value, "font");
    attachFont(names.find<Font>(fontName), "named \"" + fontName + "\"");
}

void FontTexture::attachFont(Font* found, const std::string& reference) {
    font = found;
    if (!font)
        logFormat(LogLevel::Warning, LogTopic::Reference, "render",
                  "Font texture \"%s\": no font %s; it stays transparent", name.c_str(), reference.c_str());
    if (!hasUsableSize())
        logFormat(LogLevel::Warning, "render",
                  "Font texture \"%s\": size %d x %d is outside 1 to %d; it stays transparent", name.c_str(),
                  width, height, kMaxSide);
}

bool FontTexture::hasUsableSize() const {
    return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide;
}

TextPicture makeTextPicture(const FontTexture& record) {
    TextPicture picture;
    if (record.hasUsableSize() &&
        takePixels("Font texture \"" + record.name + "\"", record.width, record.height))
        picture.surface = createRgbaSurface(record.width, record.height);
    return picture;
}

void showText(TextPicture& picture, const FontTexture& record, std::string_view text) {
    if (text == picture.text) return;
    picture.text.assign(text);
    if (!picture.surface) return;
    SDL_FillRect(picture.surface.get(), nullptr, 0);
    if (record.font && record.font->handle) drawText(picture, record);
    ++picture.revision;
}

Json FontTexture::toJson(const SideFiles*) const {
    return {{"name", name},     {"width", width},
            {"height", height}, {"font", font ? font->name : std::string()},
            {"center", center}, {"chars_per_beat", chars_per_beat}};
}

void FontTexture::toBinary(PackageOut& out) const {
    out.writeString(name);
    out.writeI32(width);
    out.writeI32(height);
    out.writeReference(font);
    out.writeBool(center);
    out.writeI32(chars_per_beat);
}

void FontTexture::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
    width = jsonInt32(value, "width", 0);
    height = jsonInt32(value, "height", 0);
    center = jsonBool(value, "center");
    // Absent means no typing; a value of another kind (2.0 included) reads as 0.
    chars_per_beat = jsonHas(value, "chars_per_beat") ? jsonInt32(value, "chars_per_beat", 0) : -1;
}

void FontTexture::fromBinary(PackageIn& in) {
    name = in.readString("font texture name");
    width = in.readI32("font texture width");
    height = in.readI32("font texture height");
    font_id = in.readReference("font texture font");
    center = in.readBool("font texture center flag");
    chars_per_beat = in.readI32("font texture chars_per_beat");
}

} // namespace beatline
