#include "scene/Model.h"
#include "content/Json.h"

#include "content/Log.h"
#include "render/PixelBudget.h"

namespace beatline {

namespace {

// Where the external files of a package's model would be looked up, relative to the
// working folder. Models written by this player are self-contained and read none.
constexpr const char* kPackageBaseDir = "resources";

// A model's side file as read and parsed, with what its images took of the pixel budget:
// what an unchanged file gives again when the project is read again.
struct ParsedModelFile {
    std::vector<uint8_t> bytes;
    GltfParse parse;
    uint64_t pixel_bytes = 0; // taken from the budget by its images
    int32_t max_side = 0;     // the largest image side allowed when it was decoded
};

} // namespace

Model::Model(PackageIn& in) {
    Model::fromBinary(in);
}

Model::Model(const Json& value, const SideFiles& files) {
    Model::fromJson(value, files);
}

void Model::parse(GltfFormat format, const std::string& baseDir, const SideFiles* files) {
    adopt(parseGltf(bytes->data(), size_t(bytes->length()), format, baseDir, files));
}

void Model::adopt(GltfParse result) {
    gltf = std::move(result.document);
    parsed = result.ok;
    parse_warnings = std::move(result.warnings);
    parse_errors = std::move(result.errors);
    image_files = std::move(result.image_files);
    if (!parse_warnings.empty())
        logFormat(LogLevel::Warning, LogTopic::ParserNote, "scene", "Warn: %s", parse_warnings.c_str());
    if (!parse_errors.empty()) logFormat(LogLevel::Warning, "scene", "Err: %s", parse_errors.c_str());
    for (const std::string& line : result.left_out_images)
        logFormat(LogLevel::Warning, "scene", "Model \"%s\": %s; drawn without it", name.c_str(),
                  line.c_str());
    if (!parsed) logLine(LogLevel::Warning, "scene", "Failed to parse glTF");
}

void Model::parseByName(const std::string& binaryBaseDir, const std::string& textBaseDir,
                        const SideFiles* files) {
    const std::optional<GltfFormat> format = gltfFormatOfName(name);
    if (!format) {
        logFormat(LogLevel::Warning, "scene", "Expected a file extension in name %s", name.c_str());
        gltf = tinygltf::Model();
        parsed = false;
        parse_warnings.clear();
        parse_errors = "no file extension";
        image_files.clear();
        return;
    }
    parse(*format, *format == GltfFormat::Binary ? binaryBaseDir : textBaseDir, files);
}

void Model::loadFromFile(const std::string& path, const SideFiles& files) {
    name = path;
    // External files are the project's side files beside the model.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::optional<GltfFormat> format = gltfFormatOfName(name);
    if (!format) {
        bytes = std::make_unique<ByteBuffer>(files.read(path));
        parseByName(folder, folder, &files);
        return;
    }
    const auto file = files.remembered<ParsedModelFile>(
        path,
        [&] {
            ParsedModelFile made;
            made.bytes = files.read(path);
            made.max_side = maxTextureSide();
            const uint64_t left = pixelBytesLeft();
            made.parse = parseGltf(made.bytes.data(), made.bytes.size(), *format, folder, &files);
            made.pixel_bytes = left - pixelBytesLeft();
            return made;
        },
        // Its images are taken as decoded then, so only when they would decode the same now.
        [](const ParsedModelFile& kept) {
            if (!kept.parse.left_out_images.empty() || kept.max_side != maxTextureSide() ||
                kept.pixel_bytes > pixelBytesLeft())
                return false;
            takePixelBytes(kept.pixel_bytes);
            return true;
        });
    bytes = std::make_unique<ByteBuffer>(file->bytes);
    adopt(file->parse);
}

Json Model::toJson(const SideFiles* external) const {
    Json value = {{"filename", name}};
    putBlob(value, "buffer", name, *bytes, external);
    return value;
}

void Model::toBinary(PackageOut& out) const {
    if (isTextGltfName(name)) {
        out.writeString(name + ".glb");
        out.writeBlob(writeSelfContainedGlb(gltf, image_files));
        return;
    }
    out.writeString(name);
    bytes->toBinary(out);
}

void Model::fromJson(const Json& value, const SideFiles& files) {
    const std::string filename = jsonString(value, "filename");
    if (!jsonHas(value, "buffer")) {
        loadFromFile(filename, files);
        return;
    }
    name = filename;
    bytes = std::make_unique<ByteBuffer>(takeBlob(value, "buffer", name, files));
    // As if the working folder were the project folder, which holds "resources"; a
    // value that stands alone reads them from the working folder, as the player does.
    if (&files == &SideFiles::none())
        parseByName(std::string(), kPackageBaseDir);
    else
        parseByName(std::string(), kPackageBaseDir, &files);
}

void Model::fromBinary(PackageIn& in) {
    name = in.readString("model name");
    bytes = std::make_unique<ByteBuffer>(in.readBlob("model bytes"));
    // A package holds binary glTF only, whatever the name says.
    parse(GltfFormat::Binary, kPackageBaseDir);
}

} // namespace beatline
