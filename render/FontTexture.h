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
// which text it shows; effects bind its GL copy (UploadedText) like any image.
class FontTexture : public ISerializable {
  public:
    std::string name;            // text tracks are named after it; effects list it by it in the project form
    int32_t width = 0;           // pixels; also the width at which the text wraps
    int32_t height = 0;          // pixels; text below is cut off
    Font* font = nullptr;        // owned by the Demo; none renders nothing
    bool center = false;         // centre the text block horizontally; it is always top-aligned
    int32_t chars_per_beat = -1; // typing speed of the timeline's text; -1 shows each text in full at once
    uint64_t font_id = 0;        // the font's package id, from reading until resolveReferences

    // width x height, bytes R, G, B, A; null before createSurface and for a refused size.
    SurfacePtr surface;
    uint32_t revision = 0;    // counts the surface's changes, so its GL copy knows when it is stale
    std::string current_text; // the text last rendered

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
    // naming `reference`, when the reference named nothing), then createSurface.
    void attachFont(Font* found, const std::string& reference);

    // A transparent surface of width x height, in memory only. A size outside 1 to
    // kMaxSide gets one line and no surface.
    void createSurface();
    // Renders `text` (Latin-1, one character per byte), wrapped at the width, into the
    // surface; the same text as last time costs nothing. Without a usable font the
    // surface is left transparent.
    void setText(std::string_view text);

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

  private:
    void drawText();
};

} // namespace beatline
