// Writes the seed corpora of the fuzz targets into OUTPUT/<target>/: the example
// production as a package and as a project, shader sources as texts (plain and
// compressed), small files as Base64 and the test data's glTF models. Files over
// kMaxSeedBytes are left out so that the fuzzers mutate small inputs.
#include "content/Base64.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/StringCodec.h"
#include "content/WholeFile.h"
#include "production/Demo.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace beatline;

namespace {

constexpr uintmax_t kMaxSeedBytes = 256 * 1024;

void writeSeed(const fs::path& folder, const std::string& name, const void* data, size_t length) {
    fs::create_directories(folder);
    writeWholeFile((folder / name).string(), data, length);
}

void writeSeed(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    writeSeed(folder, name, bytes.data(), bytes.size());
}

std::vector<fs::path> smallFiles(const fs::path& root, const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.file_size() > kMaxSeedBytes) continue;
        for (const auto& extension : extensions)
            if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    return files;
}

// The project with its side files in the project reader's input form, leaving out the
// side files that are too large (the reader then reports them missing).
std::vector<uint8_t> projectSeed(const fs::path& projectDir) {
    const std::vector<uint8_t> document = readFileBytes(projectDir / "project.json");
    std::vector<uint8_t> seed = document;
    for (const auto& entry : fs::recursive_directory_iterator(projectDir / "resources")) {
        if (!entry.is_regular_file() || entry.file_size() > kMaxSeedBytes) continue;
        const std::string header = "\n@@\n" + fs::relative(entry.path(), projectDir).generic_string() + "\n";
        seed.insert(seed.end(), header.begin(), header.end());
        const std::vector<uint8_t> bytes = readFileBytes(entry.path());
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    }
    return seed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-make-seeds OUTPUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path source = BEATLINE_SOURCE_DIR;
    const fs::path testdata = BEATLINE_TESTDATA_DIR;
    const beatline::ScopedLogSink quiet([](LogLevel, std::string_view, std::string_view) {});

    // Packages: an empty production and the example without its music.
    PackageOut empty;
    Demo().toBinary(empty);
    writeSeed(out / "package-reader", "empty", empty.bytes);
    const fs::path showcase = source / "examples/showcase";
    Json document = readJsonFile(showcase / "project.json");
    Demo demo(document, SideFiles(showcase), LoadingProgress());
    demo.music = std::make_unique<ByteBuffer>();
    PackageOut package;
    demo.toBinary(package);
    writeSeed(out / "package-reader", "showcase", package.bytes);
    writeSeed(out / "project-reader", "showcase", projectSeed(showcase));

    int count = 0;
    for (const fs::path& file : smallFiles(testdata / "shaders", {".frag", ".vert", ".glsl"})) {
        const std::vector<uint8_t> text = readFileBytes(file);
        writeSeed(out / "codec-round-trip", file.filename().string(), text);
        writeSeed(out / "string-decoder", file.filename().string(), compressText(text.data(), text.size()));
        ++count;
    }
    for (const fs::path& file : smallFiles(testdata / "images", {".png", ".jpg"})) {
        const std::string text = encodeBase64(readFileBytes(file));
        writeSeed(out / "base64", file.filename().string(), text.data(), text.size());
    }
    for (const fs::path& file : smallFiles(testdata / "gltf", {".glb", ".gltf"}))
        writeSeed(out / "gltf-import",
                  file.parent_path().parent_path().filename().string() + "-" + file.filename().string(),
                  readFileBytes(file));
    std::printf("seeds written to %s (%d texts)\n", out.string().c_str(), count);
    return 0;
}
