// Any bytes as the body of the editor's PUT /api/project: refused with a reason, or a
// document that is saved as text which reads back and saves as the same text, and read as a
// production (which either reads or throws ContentError).
#include "content/ContentError.h"
#include "content/Json.h"
#include "fuzz/QuietLog.h"
#include "production/Demo.h"
#include "production/ProjectFormat.h"
#include "tools/editor/ProjectEdits.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const beatline::tool::ProjectBody parsed = beatline::tool::parseProjectBody(body);
    if (!parsed.document) {
        if (parsed.error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    const std::string saved = beatline::writeProjectDocument(*parsed.document);
    const beatline::tool::ProjectBody again = beatline::tool::parseProjectBody(saved);
    // Float32 values are written in their shortest form, so the text (not each double)
    // is what stays the same from one save to the next.
    if (!again.document || beatline::writeProjectDocument(*again.document) != saved) std::abort();
    try {
        const beatline::Demo demo(*parsed.document, beatline::SideFiles::inMemory({}),
                                  beatline::LoadingProgress());
    } catch (const beatline::ContentError&) {
    }
    return 0;
}
