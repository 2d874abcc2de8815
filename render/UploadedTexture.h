#pragma once

#include "render/FontTexture.h"
#include "render/GlObject.h"

#include <cstdint>

namespace beatline {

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

// A font texture as drawing keeps it: the picture of its current text and that
// picture's GL copy. The timeline renders texts into the picture; the copy is brought up
// to date when an effect binds it, so a text set many times in a frame is uploaded once,
// and a steady text never.
struct UploadedText {
    const FontTexture* record = nullptr;
    TextPicture picture;
    UploadedTexture uploaded; // the picture as last uploaded; 1 x 1 transparent without a surface
    uint32_t revision = 0;    // the picture's revision it shows
};

// The record's transparent picture, its pixels taken from the budget in scope, and its GL copy.
UploadedText uploadText(const FontTexture& record);
// Binds the copy on the active unit, uploading the picture first when it changed since.
void bindText(UploadedText& text);

} // namespace beatline
