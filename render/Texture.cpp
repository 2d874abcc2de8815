#include "render/Texture.h"

#include "content/Json.h"
#include "render/ImageDecoding.h"

#include <cstdio>
#include <vector>

namespace beatline {

namespace {

// A texture without image bytes writes empty ones, so a package stays readable.
const ByteBuffer& bytesOf(const std::unique_ptr<ByteBuffer>& image) {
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
    : image(std::make_unique<ByteBuffer>(bytes, length)), name(std::move(textureName)) {
    decodeImage();
}

Texture::Texture(int32_t blankWidth, int32_t blankHeight) : width(blankWidth), height(blankHeight) {
    char label[256];
    std::snprintf(label, sizeof(label), "Texture %p (%d x %d)", static_cast<void*>(this), blankWidth,
                  blankHeight);
    name = label;
    if (!hasGlContext() || blankWidth <= 0 || blankHeight <= 0) return;
    const std::vector<uint8_t> transparent(size_t(blankWidth) * size_t(blankHeight) * 4, 0);
    gl_texture.reset(createTexture(blankWidth, blankHeight, transparent.data(), GL_CLAMP_TO_EDGE));
}

Texture::Texture(std::string textureName, int32_t pixelWidth, int32_t pixelHeight, const uint8_t* rgba)
    : name(std::move(textureName)), width(pixelWidth), height(pixelHeight) {
    if (hasGlContext()) gl_texture.reset(createTexture(pixelWidth, pixelHeight, rgba, GL_CLAMP_TO_EDGE));
}

void Texture::decodeImage() {
    if (!hasGlContext()) return;
    gl_texture.reset();
    width = 0;
    height = 0;
    if (!image) return;
    const SurfacePtr rgba = decodeTextureImage("Texture \"" + name + "\"", image->data(), image->length());
    if (!rgba) return;
    width = rgba->w;
    height = rgba->h;
    gl_texture.reset(createTexture(width, height, rgba->pixels, GL_CLAMP_TO_EDGE));
}

void Texture::uploadPixels(const uint8_t* rgba) const {
    if (!gl_texture) return;
    glBindTexture(GL_TEXTURE_2D, gl_texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

Json Texture::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    const ByteBuffer& bytes = bytesOf(image);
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
    image = std::make_unique<ByteBuffer>(in.readBlob("image bytes"));
}

} // namespace beatline
