#pragma once

#include "content/ByteBuffer.h"

#include <SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <string>

namespace beatline {

// Closing the font also closes the memory stream through which it reads its bytes.
struct CloseFont {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};
using FontHandle = std::unique_ptr<TTF_Font, CloseFont>;

// A TrueType font of the production: the file's bytes as stored, opened from memory
// at one point size. Font textures render their text with it.
class Font : public ISerializable {
  public:
    std::string name;       // font textures name their font by it in the project form
    std::string filename;   // in the project form, the side file that holds the bytes
    ByteBuffer font_bytes;  // the TrueType file exactly as stored; the handle reads from it
    int32_t point_size = 0; // 1 to kMaxPointSize opens; anything else does not
    // Declared after the bytes, so it is closed before they go. Null when the bytes did
    // not open, and while SDL2_ttf is not initialised (the tool's pack and unpack).
    FontHandle handle;

    // Glyph images grow with the square of the size; beyond this one glyph alone
    // would take megabytes.
    static constexpr int32_t kMaxPointSize = 2048;

    Font() = default;
    explicit Font(PackageIn& in);
    Font(const Json& value, const SideFiles& files);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // (Re)opens the handle from the bytes. A font that does not open gets one line
    // naming it and stays null; the texts drawn with it stay transparent.
    void open();

    // Reading replaces the bytes, so both readers close the handle first and leave it
    // closed; the constructors open it.
    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
