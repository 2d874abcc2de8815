/*
 * Stores a production image's name and encoded bytes, both as JSON through the blob helpers, keyed
 * by the texture's name, and in the binary package. Both readers replace `image` with a new
 * buffer, so it is set after either one.
 */
#include "render/Texture.h"

#include "content/Json.h"

namespace beatline {

namespace {

// A texture without image bytes writes empty ones, so a package stays readable.
const ByteBuffer& bytesOf(const std::unique_ptr<ByteBuffer>& image) {
    // A function-local static, so the reference it returns stays valid after the call.
    static const ByteBuffer kNoBytes;
    return image ? *image : kNoBytes;
}

} // namespace

Texture::Texture(PackageIn& in) {
    Texture::fromBinary(in);
}

Texture::Texture(const Json& value, const SideFiles& files) {
    Texture::fromJson(value, files);
}

Texture::Texture(std::string textureName, const uint8_t* bytes, size_t length)
    : image(std::make_unique<ByteBuffer>(bytes, length)), name(std::move(textureName)) {}

Json Texture::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    const ByteBuffer& bytes = bytesOf(image);
    // Bytes of a null image are written as an empty blob.
    putBlob(value, "image_buffer", name, bytes, external);
    return value;
}

void Texture::toBinary(PackageOut& out) const {
    out.writeString(name);
    bytesOf(image).toBinary(out);
}

void Texture::fromJson(const Json& value, const SideFiles& files) {
    name = jsonString(value, "name");
    image = std::make_unique<ByteBuffer>(takeBlob(value, "image_buffer", name, files));
}

void Texture::fromBinary(PackageIn& in) {
    name = in.readString("texture name");
    // The name is read before the bytes, matching the order toBinary writes them.
    image = std::make_unique<ByteBuffer>(in.readBlob("image bytes"));
}

} // namespace beatline
