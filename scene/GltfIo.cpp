#include "scene/GltfIo.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "render/ImageDecoding.h"
#include "render/PixelBudget.h"

#include "scene/GltfChecks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace beatline {

namespace {

// Larger images would not fit a GL texture anyway; refusing them early keeps a
// crafted header from costing gigabytes.
constexpr int kMaxImageSide = 16384;

// tinygltf copies "extras" and "extensions" values recursively, one stack frame per
// level: a crafted document nested deeply enough would overflow the stack. Real ones
// nest a handful of levels.
constexpr size_t kMaxJsonDepth = 512;

// The JSON text of a document: all of a text one, the first chunk of a GLB (as far as
// the bytes reach; tinygltf checks the rest of the header).
size_t documentDepth(const uint8_t* bytes, size_t length, GltfFormat format) {
    const auto text = [](const uint8_t* start, size_t count) {
        return std::string_view(reinterpret_cast<const char*>(start), count);
    };
    if (format == GltfFormat::Text) return jsonNestingDepth(text(bytes, length), kMaxJsonDepth);
    if (length < 20) return 0;
    const size_t chunkLength =
        size_t(bytes[12]) | size_t(bytes[13]) << 8 | size_t(bytes[14]) << 16 | size_t(bytes[15]) << 24;
    return jsonNestingDepth(text(bytes + 20, std::min<size_t>(chunkLength, length - 20)), kMaxJsonDepth);
}

// What the file-system and image callbacks of one parse share.
struct ParseContext {
    std::string base;                                  // the folder external files must lie in
    const SideFiles* files = nullptr;                  // where they are read from; null: the disk
    std::map<std::string, std::vector<uint8_t>> found; // read by fileExists, taken by readWholeFile
    tinygltf::Model* document = nullptr;
    std::vector<std::vector<uint8_t>>* imageFiles = nullptr;
    std::string refusals; // one line per refused path
    std::vector<std::string>* leftOutImages = nullptr;
};

ParseContext& contextOf(void* user) {
    return *static_cast<ParseContext*>(user);
}

// tinygltf joins the base folder and the URI, and then tries the URI against the
// working folder too. Only the first is ours: `relative` gets the URI part.
bool underBase(const std::string& base, const std::string& path, std::string& relative) {
    if (base.empty()) {
        relative = path;
        return true;
    }
    const std::string prefix = base.back() == '/' ? base : base + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    relative = path.substr(prefix.size());
    return true;
}

// A relative path that stays inside its folder: no root, no drive or scheme, no "..".
bool staysInside(const std::string& relative) {
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\') return false;
    if (relative.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = relative.find_first_of("/\\", start);
        const std::string part =
            relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool fileExists(const std::string& path, void* user) {
    std::string relative;
    if (!underBase(contextOf(user).base, path, relative)) return false;
    // A path that leaves the folder "exists", so that reading it reports the refusal.
    if (!staysInside(relative)) return true;
    ParseContext& context = contextOf(user);
    if (context.files) {
        try {
            context.found[path] = context.files->read(path);
            return true;
        } catch (const ContentError&) {
            return false;
        }
    }
    std::ifstream file(path, std::ios::binary);
    return bool(file);
}

std::string expandFilePath(const std::string& path, void*) {
    return path;
}

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    ParseContext& context = contextOf(user);
    std::string relative;
    if (!underBase(context.base, path, relative) || !staysInside(relative)) {
        context.refusals +=
            "Refusing external file \"" + path + "\": it is not inside the folder \"" + context.base + "\"\n";
        if (err) *err += "outside the model's folder";
        return false;
    }
    if (const auto read = context.found.find(path); read != context.found.end()) {
        *out = std::move(read->second);
        context.found.erase(read);
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (context.files || !file) {
        if (err) *err += "File open error : " + path + "\n";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool refuseWrite(std::string* err, const std::string& path, const std::vector<unsigned char>&, void*) {
    if (err) *err += "Not writing " + path + "\n";
    return false;
}

bool decodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user) {
    ParseContext& context = contextOf(user);
    const std::string label = "image[" + std::to_string(index) + "] \"" + image->name + "\"";
    if (image->bufferView >= 0) {
        // tinygltf hands over the view's bytes without checking that the view lies
        // inside its buffer.
        if (const GltfProblem problem = checkBufferView(*context.document, image->bufferView)) {
            *err += label + ": " + *problem + "\n";
            return false;
        }
    } else {
        if (context.imageFiles->size() <= size_t(index)) context.imageFiles->resize(size_t(index) + 1);
        (*context.imageFiles)[size_t(index)].assign(bytes, bytes + size);
    }
    ModelImagePixels pixels = decodeModelImage(label, bytes, size_t(size));
    if (!pixels.problem.empty()) {
        // The model stays usable: what uses the image is drawn as if it had none.
        context.leftOutImages->push_back(label + ": " + pixels.problem);
        return true;
    }
    image->width = pixels.width;
    image->height = pixels.height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(pixels.rgba);
    return true;
}

// Keeps the URI of an image that could not be stored in the binary chunk instead of
// encoding pixels that may not exist.
bool keepImageUri(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*, void*) {
    return false;
}

size_t appendAligned(std::vector<uint8_t>& chunk, const uint8_t* data, size_t length) {
    chunk.resize((chunk.size() + 3) & ~size_t(3), 0);
    const size_t start = chunk.size();
    chunk.insert(chunk.end(), data, data + length);
    return start;
}

std::string mimeTypeOf(const std::vector<uint8_t>& file, const std::string& fallback) {
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (file.size() >= 4 && std::memcmp(file.data(), kPng, 4) == 0) return "image/png";
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return "image/jpeg";
    return fallback;
}

} // namespace

ModelImagePixels decodeModelImage(const std::string& label, const uint8_t* bytes, size_t length) {
    ModelImagePixels result;
    const std::optional<ImageSize> announced = imageSizeOf(bytes, length);
    if (!announced) {
        result.problem = "not an image format that can be decoded";
        return result;
    }
    if (announced->width < 1 || announced->height < 1 || announced->width > kMaxImageSide ||
        announced->height > kMaxImageSide) {
        result.problem = std::to_string(announced->width) + " x " + std::to_string(announced->height) +
                         " is outside 1 to " + std::to_string(kMaxImageSide) + " per side";
        return result;
    }
    // Counted with the production's other images and text surfaces (one line names it).
    if (!takePixels("Model image " + label, announced->width, announced->height)) {
        result.problem = "over the production's pixel memory budget";
        return result;
    }
    const SurfacePtr decoded = decodeImageBytes(bytes, length);
    if (!decoded) {
        result.problem = std::string("the image does not decode (") + SDL_GetError() + ")";
        return result;
    }
    const SurfacePtr rgba = straightRgba(decoded.get());
    if (!rgba || rgba->w != announced->width || rgba->h != announced->height) {
        result.problem = "the decoded image is not the size its header announces";
        return result;
    }
    result.width = rgba->w;
    result.height = rgba->h;
    const size_t rowBytes = size_t(rgba->w) * 4;
    result.rgba.resize(rowBytes * size_t(rgba->h));
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(result.rgba.data() + size_t(y) * rowBytes,
                    static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch), rowBytes);
    return result;
}

GltfParse parseGltf(const uint8_t* bytes, size_t length, GltfFormat format, const std::string& baseDir,
                    const SideFiles* files) {
    GltfParse result;
    if (length > UINT_MAX) {
        result.errors = "The model is larger than 4 GiB.\n";
        return result;
    }
    if (documentDepth(bytes, length, format) > kMaxJsonDepth) {
        result.errors =
            "The document is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.\n";
        return result;
    }
    ParseContext context;
    context.base = baseDir;
    context.files = files;
    context.document = &result.document;
    context.imageFiles = &result.image_files;
    context.leftOutImages = &result.left_out_images;

    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&fileExists, &expandFilePath, &readWholeFile, &refuseWrite, &context});
    loader.SetImageLoader(&decodeImage, &context);
    try {
        if (format == GltfFormat::Binary)
            result.ok = loader.LoadBinaryFromMemory(&result.document, &result.errors, &result.warnings, bytes,
                                                    unsigned(length), baseDir);
        else
            result.ok =
                loader.LoadASCIIFromString(&result.document, &result.errors, &result.warnings,
                                           reinterpret_cast<const char*>(bytes), unsigned(length), baseDir);
    } catch (const std::exception& e) {
        // tinygltf indexes some empty vectors with at(); a crafted file must not end the player.
        result.errors += std::string("Malformed glTF: ") + e.what() + "\n";
        result.ok = false;
    }
    // An image that could not be read is only a warning to tinygltf; a refused path
    // fails the whole model.
    if (!context.refusals.empty()) {
        result.errors += context.refusals;
        result.ok = false;
    }
    if (result.ok) {
        if (const GltfProblem problem = checkDocument(result.document)) {
            result.errors += "Refusing the model: " + *problem + "\n";
            result.ok = false;
        }
    }
    if (!result.ok) {
        result.document = tinygltf::Model();
        result.image_files.clear();
        result.left_out_images.clear();
    }
    result.image_files.resize(result.document.images.size());
    return result;
}

std::optional<GltfFormat> gltfFormatOfName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string extension = name.substr(dot, 4);
    return extension == ".glb" || extension == ".GLB" ? GltfFormat::Binary : GltfFormat::Text;
}

bool isTextGltfName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot, 5);
    return extension == ".gltf" || extension == ".GLTF";
}

std::vector<uint8_t> writeSelfContainedGlb(const tinygltf::Model& source,
                                           const std::vector<std::vector<uint8_t>>& imageFiles) {
    tinygltf::Model document = source;
    std::vector<uint8_t> chunk;
    std::vector<size_t> starts;
    for (const tinygltf::Buffer& buffer : document.buffers)
        starts.push_back(appendAligned(chunk, buffer.data.data(), buffer.data.size()));
    for (tinygltf::BufferView& view : document.bufferViews) {
        if (view.buffer < 0 || size_t(view.buffer) >= starts.size()) continue;
        view.byteOffset += starts[size_t(view.buffer)];
        view.buffer = 0;
    }
    for (size_t i = 0; i < document.images.size() && i < imageFiles.size(); ++i) {
        tinygltf::Image& image = document.images[i];
        const std::vector<uint8_t>& file = imageFiles[i];
        if (image.uri.empty() || file.empty()) continue;
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = appendAligned(chunk, file.data(), file.size());
        view.byteLength = file.size();
        image.mimeType = mimeTypeOf(file, image.mimeType);
        image.uri.clear();
        image.bufferView = int(document.bufferViews.size());
        document.bufferViews.push_back(view);
    }
    if (!document.buffers.empty() || !chunk.empty()) {
        tinygltf::Buffer merged;
        if (!document.buffers.empty()) {
            merged.name = document.buffers[0].name;
            merged.extras = document.buffers[0].extras;
        }
        merged.data = std::move(chunk);
        document.buffers.assign(1, std::move(merged));
    }

    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(&keepImageUri, nullptr);
    std::ostringstream stream;
    writer.WriteGltfSceneToStream(&document, stream, false, true);
    const std::string glb = stream.str();
    return std::vector<uint8_t>(glb.begin(), glb.end());
}

} // namespace beatline
