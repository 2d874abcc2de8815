#pragma once

#include "content/ByteBuffer.h"
#include "render/GlObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace beatline {

// An image of the production: the encoded file as stored, and the GL texture decoded
// from it (RGBA8, colours premultiplied by alpha). Reading keeps only the bytes; the
// stage decodes them when it prepares the production. Blank textures and textures
// made from decoded pixels carry no image bytes.
class Texture : public ISerializable {
  public:
    GlTexture gl_texture;              // 0 before decodeImage, when decoding failed, or without GL
    std::unique_ptr<ByteBuffer> image; // the encoded file; null for blank and decoded-pixel textures
    std::string name;                  // in the project form also the side file's path
    int32_t width = 0;                 // of the GL texture; 0 when not decoded
    int32_t height = 0;

    explicit Texture(PackageIn& in);
    Texture(const Json& value, const SideFiles& files);
    // An encoded image built into the player.
    Texture(std::string textureName, const uint8_t* bytes, size_t length);
    // Transparent black, for content that is uploaded later (the sound texture).
    Texture(int32_t blankWidth, int32_t blankHeight);
    // RGBA pixels that were decoded elsewhere (model images).
    Texture(std::string textureName, int32_t pixelWidth, int32_t pixelHeight, const uint8_t* rgba);

    // Replaces the GL texture by one decoded from the image bytes; undecodable bytes
    // leave texture 0 and size 0 x 0. Does nothing without a GL context.
    void decodeImage();
    // Replaces the GL texture's pixels with `rgba`, width x height RGBA8 bytes (the sound
    // texture, every frame). Does nothing for a texture without a GL object.
    void uploadPixels(const uint8_t* rgba) const;

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
