/*
 * Turns content into GL textures: it decodes and uploads a texture's encoded bytes, uploads raw
 * RGBA pixels, or replaces them. A font text's picture is kept in step with its GL copy by
 * revision. The makers return an empty UploadedTexture when there is no GL context.
 */
#include "render/UploadedTexture.h"

#include "render/FontTexture.h"
#include "render/ImageDecoding.h"
#include "render/Texture.h"

#include <vector>

namespace beatline {

UploadedTexture decodeTexture(const Texture& texture) {
    // A null image returns before any decoding is tried, which is why it logs nothing.
    if (!hasGlContext() || !texture.image) return {};
    const SurfacePtr rgba = decodeTextureImage("Texture \"" + texture.name + "\"", texture.image->data(),
                                               texture.image->length());
    if (!rgba) return {};
    return uploadPixels(rgba->w, rgba->h, static_cast<const uint8_t*>(rgba->pixels));
}

UploadedTexture uploadPixels(int32_t width, int32_t height, const uint8_t* rgba) {
    if (!hasGlContext() || width <= 0 || height <= 0) return {};
    std::vector<uint8_t> transparent;
    if (!rgba) {
        // Four zero bytes per pixel, so a 1 x 1 request gets 4 bytes. The sizes are multiplied as
        // size_t, not int32_t.
        transparent.assign(size_t(width) * size_t(height) * 4, 0);
        rgba = transparent.data();
    }
    UploadedTexture uploaded;
    uploaded.texture.reset(createTexture(width, height, rgba, GL_CLAMP_TO_EDGE));
    uploaded.width = width;
    uploaded.height = height;
    return uploaded;
}

void replacePixels(const UploadedTexture& uploaded, const uint8_t* rgba) {
    if (!uploaded) return;
    glBindTexture(GL_TEXTURE_2D, uploaded.texture.get());
    // The texture is re-specified at its recorded size, and it stays bound on the active unit
    // afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, uploaded.width, uploaded.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba);
}

UploadedText uploadText(const FontTexture& record) {
    // Preparation may run while units hold a draw's inputs (the loading screen's).
    const KeepBoundTexture keep;
    // The revision starts at 0, although the upload below already carries the picture's pixels.
    UploadedText upload{&record, makeTextPicture(record), {}, 0};
    if (const SurfacePtr& surface = upload.picture.surface) {
        upload.uploaded =
            uploadPixels(record.width, record.height, static_cast<const uint8_t*>(surface->pixels));
    } else {
        // Effects still bind something, and it must not cover what is drawn under it.
        upload.uploaded = uploadPixels(1, 1, nullptr);
    }
    return upload;
}

void bindText(UploadedText& text) {
    // The binding happens even when nothing changed, so the caller always leaves with this text
    // bound.
    glBindTexture(GL_TEXTURE_2D, text.uploaded.texture.get());
    if (text.revision == text.picture.revision) return;
    text.revision = text.picture.revision;
    if (text.picture.surface && text.uploaded)
        replacePixels(text.uploaded, static_cast<const uint8_t*>(text.picture.surface->pixels));
}

} // namespace beatline
