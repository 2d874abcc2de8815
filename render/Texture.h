#pragma once

#include "content/ByteBuffer.h"
#include "content/ISerializable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace beatline {

// An image of the production: the encoded file as stored. The stage decodes it into a
// GL texture (render/UploadedTexture.h) when it prepares the production.
class Texture : public ISerializable {
  public:
    std::unique_ptr<ByteBuffer> image; // the encoded file; never null once read or built
    std::string name;                  // in the project form also the side file's path

    explicit Texture(PackageIn& in);
    Texture(const Json& value, const SideFiles& files);
    // An encoded image built in code (the player's own assets, tests).
    Texture(std::string textureName, const uint8_t* bytes, size_t length);

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
