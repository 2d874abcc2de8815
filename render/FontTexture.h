#pragma once

#include "content/ObjectMaps.h"
#include "render/ImageDecoding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace beatline {

class Font;

// A fixed-size RGBA texture showing one line or paragraph of text, white with its
// coverage in alpha and the colour multiplied by it. The timeline decides each frame
// which text it shows; the picture of that text (TextPicture) and its GL copy
// (UploadedText) are kept by whoever draws, so the record stays as it was read.
class FontTexture : public ISerializable {
  public:
    std::string name;            // text tracks are named after it; effects list it by it in the project form
    int32_t width = 0;           // pixels; also the width at which the text wraps
    int32_t height = 0;          // pixels; text below is cut off
    Font* font = nullptr;        // owned by the Demo; none renders nothing
    bool center = false;         // centre the text block horizontally; it is always top-aligned
    int32_t chars_per_beat = -1; // typing speed of the timeline's text; -1 shows each text in full at once
    uint64_t font_id = 0;        // the font's package id, from reading until resolveReferences

    // Sides beyond this (or below 1) are refused: the texture would cost too much memory.
    static constexpr int32_t kMaxSide = 4096;

    FontTexture() = default;
    explicit FontTexture(PackageIn& in);
    FontTexture(const Json& value, const SideFiles& files);

    // The package's fix-up: the font with `font_id`, then attachFont.
    void resolveReferences(const IdMap& ids);
    // The project form's fix-up: the font named under "font", then attachFont.
    void resolveNames(const Json& value, const NameIndex& names);
    // The fix-up both forms end with: `found` becomes the font (null, with one line
    // naming `reference`, when the reference named nothing); a size outside 1 to
    // kMaxSide gets one line as well.
    void attachFont(Font* found, const std::string& reference);

    // Both sides from 1 to kMaxSide: a picture of this size can be made.
    bool hasUsableSize() const;

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

// What one font texture shows now: its text rendered into a surface of the record's
// size. It changes every time the timeline gives the texture another text.
struct TextPicture {
    // width x height, bytes R, G, B, A; null for an unusable size or one beyond the pixel budget.
    SurfacePtr surface;
    std::string text;      // the text last rendered
    uint32_t revision = 0; // counts the surface's changes, so its GL copy knows when it is stale
};

// A transparent picture of the record's size, in memory only, its pixels taken from the
// pixel budget in scope. An unusable size gives no surface (attachFont said why).
TextPicture makeTextPicture(const FontTexture& record);
// Renders `text` (Latin-1, one character per byte), wrapped at the record's width and
// placed as the record says, into the picture; the same text as last time costs nothing.
// Without a usable font the surface is left transparent.
void showText(TextPicture& picture, const FontTexture& record, std::string_view text);

} // namespace beatline
