// Writes the seed corpora of the fuzz targets into OUTPUT/<target>/, each seed at most
// kMaxSeedBytes so that the fuzzers mutate small inputs at full speed: small productions
// cut from the example (as packages and as projects), shader sources as texts (plain and
// compressed), small files as Base64, the test data's small glTF models, and small PNG
// and JPEG images.
#include "content/Base64.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/StringCodec.h"
#include "content/WholeFile.h"
#include "production/Demo.h"
#include "render/ImageDecoding.h"

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace beatline;

namespace {

constexpr uintmax_t kMaxSeedBytes = 8 * 1024;

using Files = std::map<std::string, std::vector<uint8_t>>;

int seedCount = 0;

void writeSeed(const fs::path& folder, const std::string& name, const void* data, size_t length) {
    if (length > kMaxSeedBytes) return;
    fs::create_directories(folder);
    writeWholeFile((folder / name).string(), data, length);
    ++seedCount;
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

// A mono 16-bit WAV of a few samples, standing in for the example's sounds.
std::vector<uint8_t> tinyWav() {
    const uint8_t header[] = {'R', 'I', 'F', 'F', 52, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                              1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  16,   0,   0,   0};
    std::vector<uint8_t> wav(header, header + sizeof header);
    for (int i = 0; i < 8; ++i) {
        const int16_t sample = int16_t((i % 2 ? 1 : -1) * 1000 * i);
        wav.push_back(uint8_t(sample & 0xFF));
        wav.push_back(uint8_t((sample >> 8) & 0xFF));
    }
    return wav;
}

// The example's side files as the small productions read them: its small files as they
// are, and small stand-ins under the names of its large models, images and sounds (its
// fonts have none, so productions with text are left out).
Files sideFiles(const fs::path& showcase, const fs::path& testdata) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(showcase / "resources")) {
        const std::string name = fs::relative(entry.path(), showcase).generic_string();
        if (!entry.is_regular_file()) continue;
        if (entry.file_size() <= kMaxSeedBytes / 2)
            files[name] = readFileBytes(entry.path());
        else if (entry.path().extension() == ".glb")
            files[name] = readFileBytes(testdata / "gltf/Box/glTF-Binary/Box.glb");
        else if (entry.path().extension() == ".png")
            files[name] = readFileBytes(testdata / "images/checker_bilevel.png");
        else if (entry.path().extension() == ".wav")
            files[name] = tinyWav();
    }
    files[Demo::kMusicFile] = {}; // silence: the players play a production without music
    return files;
}

// The project with its side files in the project reader's input form.
std::vector<uint8_t> projectInput(const Json& document, const Files& files) {
    const std::string text = document.dump();
    std::vector<uint8_t> input(text.begin(), text.end());
    for (const auto& [name, bytes] : files) {
        if (name != Demo::kMusicFile && text.find("\"" + name + "\"") == std::string::npos) continue;
        const std::string header = "\n@@\n" + name + "\n";
        input.insert(input.end(), header.begin(), header.end());
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    return input;
}

// Small productions cut from the example: for each group of collections that name one
// another, its first elements and no others, as many as keep the package small.
void writeProductionSeeds(const fs::path& out, const Json& example, const Files& files) {
    const std::vector<std::vector<std::string>> groups = {
        {"shaders"},
        {"shaders", "effects"},
        {"shaders", "effects", "events"},
        {"shaders", "effects", "events", "event_groups"},
        {"textures"},
        {"audio_samples"},
        {"models"},
        {"models", "scenes"},
        {"datas"},
    };
    PackageOut empty;
    Demo().toBinary(empty);
    writeSeed(out / "package-reader", "empty", empty.bytes);
    for (const auto& group : groups) {
        for (size_t count : {4, 2, 1}) {
            Json document = example;
            for (auto& [key, value] : document.items())
                if (value.is_array()) value = Json::array();
            for (const std::string& key : group) {
                const Json& all = example[key];
                for (size_t i = 0; i < count && i < all.size(); ++i)
                    document[key].push_back(all[i]);
            }
            try {
                const Demo demo(document, SideFiles::inMemory(files), LoadingProgress());
                PackageOut package;
                demo.toBinary(package);
                const std::vector<uint8_t> project = projectInput(document, files);
                if (package.bytes.size() > kMaxSeedBytes || project.size() > kMaxSeedBytes) continue;
                std::string name;
                for (const std::string& key : group)
                    name += (name.empty() ? "" : "+") + key;
                writeSeed(out / "package-reader", name, package.bytes);
                writeSeed(out / "project-reader", name, project);
                // What the editor PUTs: the document alone, its side files on disk.
                const std::string body = document.dump();
                writeSeed(out / "project-edit", name, body.data(), body.size());
                break;
            } catch (const ContentError& e) {
                std::fprintf(stderr, "fuzz-make-seeds: no seed of %zu %s: %s\n", count, group.back().c_str(),
                             e.what());
            }
        }
    }
}

// PNG and JPEG forms of the test images scaled down to a few pixels, and the small
// originals (their pixel formats differ).
void writeImageSeeds(const fs::path& out, const fs::path& testdata) {
    for (const fs::path& file : smallFiles(testdata / "images", {".png", ".jpg"}))
        writeSeed(out / "image-decode", file.filename().string(), readFileBytes(file));
    for (const auto& entry : fs::directory_iterator(testdata / "images")) {
        const std::vector<uint8_t> bytes = readFileBytes(entry.path());
        const SurfacePtr image = decodeImageBytes(bytes.data(), bytes.size());
        if (!image) continue;
        const SurfacePtr small = createRgbaSurface(16, 12);
        SDL_SetSurfaceBlendMode(image.get(), SDL_BLENDMODE_NONE);
        if (!small || SDL_BlitScaled(image.get(), nullptr, small.get(), nullptr) != 0) continue;
        for (const bool jpeg : {false, true}) {
            std::vector<uint8_t> encoded(64 * 1024);
            SDL_RWops* stream = SDL_RWFromMem(encoded.data(), int(encoded.size()));
            const int status =
                jpeg ? IMG_SaveJPG_RW(small.get(), stream, 0, 70) : IMG_SavePNG_RW(small.get(), stream, 0);
            const Sint64 length = SDL_RWtell(stream);
            SDL_RWclose(stream);
            if (status != 0 || length <= 0) continue;
            encoded.resize(size_t(length));
            writeSeed(out / "image-decode",
                      entry.path().stem().string() + (jpeg ? "-small.jpg" : "-small.png"), encoded);
        }
    }
}

// A project whose model is a text glTF with its buffer in a file beside it.
void writeTextModelSeed(const fs::path& out, const fs::path& testdata) {
    const Json document = {{"models", Json::array({{{"filename", "resources/box.gltf"}}})}};
    const Files files = {{"resources/box.gltf", readFileBytes(testdata / "gltf/Box/glTF/Box.gltf")},
                         {"resources/Box0.bin", readFileBytes(testdata / "gltf/Box/glTF/Box0.bin")}};
    std::vector<uint8_t> input = projectInput(document, files);
    const std::string header = "\n@@\nresources/Box0.bin\n";
    input.insert(input.end(), header.begin(), header.end());
    const std::vector<uint8_t>& buffer = files.at("resources/Box0.bin");
    input.insert(input.end(), buffer.begin(), buffer.end());
    writeSeed(out / "project-reader", "text-model", input);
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

    // Seeds of earlier versions of this program would stay beside the new ones.
    fs::remove_all(out);
    const fs::path showcase = source / "examples/showcase";
    writeProductionSeeds(out, readJsonFile(showcase / "project.json"), sideFiles(showcase, testdata));

    for (const fs::path& folder : {testdata / "shaders", showcase / "resources/shaders"})
        for (const fs::path& shader : smallFiles(folder, {".frag", ".vert", ".glsl"})) {
            const std::vector<uint8_t> text = readFileBytes(shader);
            writeSeed(out / "codec-round-trip", shader.filename().string(), text);
            writeSeed(out / "string-decoder", shader.filename().string(),
                      compressText(text.data(), text.size()));
        }
    for (const fs::path& folder : {testdata / "images", testdata / "gltf/Box"})
        for (const fs::path& file : smallFiles(folder, {".png", ".jpg", ".glb"})) {
            const std::string text = encodeBase64(readFileBytes(file));
            writeSeed(out / "base64", file.filename().string(), text.data(), text.size());
        }
    for (const fs::path& file : smallFiles(testdata / "gltf", {".glb", ".gltf"}))
        writeSeed(out / "gltf-import",
                  file.parent_path().parent_path().filename().string() + "-" + file.filename().string(),
                  readFileBytes(file));
    writeImageSeeds(out, testdata);
    writeTextModelSeed(out, testdata);
    std::printf("%d seeds written to %s\n", seedCount, out.string().c_str());
    return 0;
}
