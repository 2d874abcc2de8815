// Any bytes as an image, decoded the two ways the players decode images, without a GL
// context: as a texture (what Texture::decodeImage does before its upload) and as a model's image (stored in
// a binary glTF's buffer and decoded by the model import's image hook). Each either gives pixels of the size
// it reports or gives none; nothing else may happen.
#include "fuzz/QuietLog.h"
#include "render/ImageDecoding.h"
#include "render/PixelBudget.h"
#include "scene/GltfIo.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

void decodeAsTexture(const uint8_t* data, size_t size) {
    const beatline::SurfacePtr rgba = beatline::decodeTextureImage("Texture \"fuzz\"", data, size);
    if (rgba && (rgba->w <= 0 || rgba->h <= 0 || rgba->format->BytesPerPixel != 4)) std::abort();
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A GLB whose one image is `data`, stored in its binary chunk.
std::vector<uint8_t> glbAround(const uint8_t* data, size_t size) {
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(size) +
        "}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":" + std::to_string(size) +
        "}],\"images\":[{\"bufferView\":0,\"mimeType\":\"" + (jpeg ? "image/jpeg" : "image/png") + "\"}]}";
    json.resize((json.size() + 3) & ~size_t(3), ' ');
    const size_t binLength = (size + 3) & ~size_t(3);
    std::vector<uint8_t> glb;
    appendU32(glb, 0x46546C67); // "glTF"
    appendU32(glb, 2);
    appendU32(glb, uint32_t(12 + 8 + json.size() + 8 + binLength));
    appendU32(glb, uint32_t(json.size()));
    appendU32(glb, 0x4E4F534A); // "JSON"
    glb.insert(glb.end(), json.begin(), json.end());
    appendU32(glb, uint32_t(binLength));
    appendU32(glb, 0x004E4942); // "BIN\0"
    glb.insert(glb.end(), data, data + size);
    glb.resize(glb.size() + (binLength - size), 0);
    return glb;
}

void decodeAsModelImage(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> glb = glbAround(data, size);
    const beatline::GltfParse parse =
        beatline::parseGltf(glb.data(), glb.size(), beatline::GltfFormat::Binary, "");
    for (const auto& image : parse.document.images)
        if (!image.image.empty() && (image.width <= 0 || image.height <= 0 ||
                                     image.image.size() != size_t(image.width) * size_t(image.height) * 4))
            std::abort();
}

} // namespace

// SDL keeps its error text in storage it allocates on the first error of a thread and
// frees at the thread's end: made here, before the inputs, it is not taken for a leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_ClearError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    // As inside a production, whose reader opens the pixel budget.
    beatline::PixelBudget pixels;
    const beatline::PixelBudgetScope pixelScope(pixels);
    decodeAsTexture(data, size);
    decodeAsModelImage(data, size);
    return 0;
}
