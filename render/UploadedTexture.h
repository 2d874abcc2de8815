#pragma once

#include "render/GlObject.h"

#include <cstdint>

namespace beatline {

class FontTexture;
class Texture;

// A GL texture made from content (an image of the production, a model's image, the sound
// image): what effects and meshes bind. Made when a stage prepares a production and dies
// with it; the content records hold no GL objects.
struct UploadedTexture {
    GlTexture texture; // 0 when nothing was made (an image that did not decode, no GL context)
    int32_t width = 0; // pixels; 0 x 0 without a texture
    int32_t height = 0;

    explicit operator bool() const { return bool(texture); }
};

// The image bytes of `texture` decoded (RGBA8, colours premultiplied by alpha) within the
// pixel budget in scope. Bytes that do not decode give no texture, with the decoder's line
// naming the image; no bytes give no texture and no line.
UploadedTexture decodeTexture(const Texture& texture);
// width x height RGBA8 bytes, clamped at the edges; null `rgba` gives transparent black.
UploadedTexture uploadPixels(int32_t width, int32_t height, const uint8_t* rgba);
// Replaces the pixels of `uploaded` with `rgba`, its width x height RGBA8 bytes (the sound
// image, every frame). Nothing for an empty one.
void replacePixels(const UploadedTexture& uploaded, const uint8_t* rgba);

// A font texture's GL copy. Texts are rendered into the record's surface; the copy is
// brought up to date when an effect binds it, so a text set many times in a frame is
// uploaded once, and a steady text never.
struct UploadedText {
    const FontTexture* text = nullptr;
    UploadedTexture uploaded; // the surface as last uploaded; 1 x 1 transparent without a surface
    uint32_t revision = 0;    // the record's surface revision it shows
};

// The GL copy of `text`'s surface as it is now.
UploadedText uploadText(const FontTexture& text);
// Binds the copy on the active unit, uploading the surface first when it changed since.
void bindText(UploadedText& text);

} // namespace beatline
