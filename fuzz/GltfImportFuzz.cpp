// Any bytes as a model record's file, binary glTF or text glTF by its first byte: the
// parse and our document, accessor and primitive checks run without a GL context and
// either accept or report; nothing else may happen. The model record it writes reads
// back and writes again to the same bytes.
#include "content/ContentError.h"
#include "fuzz/QuietLog.h"
#include "fuzz/Rewrite.h"
#include "render/PixelBudget.h"
#include "scene/GltfChecks.h"
#include "scene/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    // As inside a production, whose reader opens the pixel budget.
    beatline::PixelBudget pixels;
    const beatline::PixelBudgetScope pixelScope(pixels);
    const bool text = size > 0 && (data[0] == '{' || data[0] == ' ' || data[0] == '\n');
    beatline::PackageOut record, written;
    record.writeString(text ? "model.gltf" : "model.glb");
    record.writeBlob(data, size);
    try {
        beatline::PackageIn in(record.bytes);
        const beatline::Model model(in);
        if (model.parsed && !beatline::checkDocument(model.gltf))
            for (const auto& mesh : model.gltf.meshes)
                for (const auto& primitive : mesh.primitives)
                    (void)beatline::checkPrimitive(model.gltf, primitive);
        model.toBinary(written);
    } catch (const beatline::ContentError&) {
        return 0;
    }
    beatline::fuzz::expectStableRewrite(written, [](beatline::PackageIn& in) {
        const beatline::Model model(in);
        beatline::PackageOut out;
        model.toBinary(out);
        return out.bytes;
    });
    return 0;
}
