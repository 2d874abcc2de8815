// Any bytes as a project: a project.json document, then side files, each section
// starting with the marker "\n@@\n" and each side file with its name and a line feed.
// The side files are read from memory, never from the disk. The reader returns a
// production or throws ContentError; what it returns writes a package that reads back
// and writes again to the same bytes.
#include "content/ContentError.h"
#include "content/Json.h"
#include "fuzz/QuietLog.h"
#include "fuzz/Rewrite.h"
#include "production/Demo.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const beatline::fuzz::QuietLog quiet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kMarker = "\n@@\n";
    size_t end = input.find(kMarker);
    const std::string document(input.substr(0, end));
    std::map<std::string, std::vector<uint8_t>> files;
    while (end != std::string_view::npos) {
        const size_t start = end + kMarker.size();
        end = input.find(kMarker, start);
        const std::string_view section =
            input.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t lineEnd = section.find('\n');
        if (lineEnd == std::string_view::npos) continue;
        const std::string_view body = section.substr(lineEnd + 1);
        files[std::string(section.substr(0, lineEnd))] = std::vector<uint8_t>(body.begin(), body.end());
    }
    beatline::PackageOut written;
    try {
        const beatline::Demo demo(beatline::parseJsonText(document, "project.json"),
                                  beatline::SideFiles::inMemory(std::move(files)),
                                  beatline::LoadingProgress());
        demo.toBinary(written);
    } catch (const beatline::ContentError&) {
        return 0;
    }
    beatline::fuzz::expectStableRewrite(written, [](beatline::PackageIn& in) {
        const beatline::Demo demo(in, beatline::LoadingProgress());
        beatline::PackageOut out;
        demo.toBinary(out);
        return out.bytes;
    });
    return 0;
}
