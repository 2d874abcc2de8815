// Any bytes as a model record's file, binary glTF or text glTF by its first byte: the
// parse and our document, accessor and primitive checks run without a GL context and
// either accept or report; nothing else may happen.
#include "content/ContentError.h"
#include "fuzz/QuietLog.h"
#include "render/PixelBudget.h"
#include "scene/GltfChecks.h"
#include "scene/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    // As inside a production, whose reader opens the pixel budget.
    beatline::PixelBudget pixels;
    const beatline::PixelBudgetScope pixelScope(pixels);
    const bool text = size > 0 && (data[0] == '{' || data[0] == ' ' || data[0] == '\n');
    beatline::PackageOut record;
    record.writeString(text ? "model.gltf" : "model.glb");
    record.writeBlob(data, size);
    try {
        beatline::PackageIn in(record.bytes);
        const beatline::Model model(in);
        if (model.parsed && beatline::checkDocument(model.gltf).empty())
            for (const auto& mesh : model.gltf.meshes)
                for (const auto& primitive : mesh.primitives)
                    (void)beatline::checkPrimitive(model.gltf, primitive);
        beatline::PackageOut out;
        model.toBinary(out);
    } catch (const beatline::ContentError&) {
    }
    return 0;
}
