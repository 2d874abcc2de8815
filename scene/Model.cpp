#include "scene/Model.h"
#include "content/Json.h"

#include "content/Log.h"
#include "scene/AnimationImport.h"
#include "scene/GltfChecks.h"
#include "scene/VertexAttributes.h"

#include <cstdio>
#include <iostream>

namespace beatline {

namespace {

// Where the external files of a package's model would be looked up, relative to the
// working folder. Models written by this player are self-contained and read none.
constexpr const char* kPackageBaseDir = "resources";

GLint componentCountOf(int type) {
    return type == TINYGLTF_TYPE_VEC2 ? 2 : type == TINYGLTF_TYPE_VEC3 ? 3 : 4;
}

bool hasPixels(const tinygltf::Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.image.size() == size_t(image.width) * size_t(image.height) * 4;
}

} // namespace

Model::Model(PackageIn& in) {
    Model::fromBinary(in);
}

Model::Model(const Json& value, const SideFiles& files) {
    Model::fromJson(value, files);
}

void Model::parse(GltfFormat format, const std::string& baseDir, const SideFiles* files) {
    GltfParse result = parseGltf(bytes->data(), size_t(bytes->length()), format, baseDir, files);
    gltf = std::move(result.document);
    parsed = result.ok;
    parse_warnings = std::move(result.warnings);
    parse_errors = std::move(result.errors);
    image_files = std::move(result.image_files);
    if (!parse_warnings.empty()) logFormat(LogLevel::Warning, "scene", "Warn: %s", parse_warnings.c_str());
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
    bytes = std::make_unique<ByteBuffer>(files.read(path));
    // External files are the project's side files beside the model.
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    parseByName(folder, folder, &files);
}

void Model::upload() {
    if (!hasGlContext()) return;
    image_textures.clear();
    gl_buffers.clear();
    mesh_vao_ranges.clear();
    vaos.clear();
    drawable.clear();

    for (const tinygltf::Image& image : gltf.images)
        image_textures.push_back(hasPixels(image)
                                     ? uploadPixels(image.width, image.height, image.image.data())
                                     : UploadedTexture());

    std::vector<GLuint> names(gltf.buffers.size());
    if (!names.empty()) glGenBuffers(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < names.size(); ++i) {
        gl_buffers.emplace_back(names[i]);
        const std::vector<unsigned char>& data = gltf.buffers[i].data;
        glBindBuffer(GL_ARRAY_BUFFER, names[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()), data.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    mesh_vao_ranges.resize(gltf.meshes.size());
    for (size_t m = 0; m < gltf.meshes.size(); ++m) {
        const size_t count = gltf.meshes[m].primitives.size();
        mesh_vao_ranges[m] = {int32_t(vaos.size()), int32_t(count)};
        names.assign(count, 0);
        if (count != 0) glGenVertexArrays(GLsizei(count), names.data());
        for (size_t k = 0; k < count; ++k) {
            vaos.emplace_back(names[k]);
            uploadPrimitive(m, k, names[k]);
        }
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    logFormat(LogLevel::Trace, "scene", "Number of VAOs: %zu", vaos.size());
    loadAnimations(*this);
}

void Model::uploadPrimitive(size_t mesh, size_t primitive, GLuint vertexArray) {
    const tinygltf::Primitive& p = gltf.meshes[mesh].primitives[primitive];
    const std::string problem = checkPrimitive(gltf, p);
    if (!problem.empty()) {
        logFormat(LogLevel::Warning, "scene", "Model \"%s\": mesh %zu primitive %zu: %s; it is not drawn",
                  name.c_str(), mesh, primitive, problem.c_str());
        drawable.push_back(false);
        return;
    }
    glBindVertexArray(vertexArray);
    for (const VertexAttribute& attribute : kVertexAttributes) {
        const auto found = p.attributes.find(attribute.name);
        if (found == p.attributes.end()) continue;
        const tinygltf::Accessor& accessor = gltf.accessors[size_t(found->second)];
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(accessor.bufferView)];
        const void* offset = reinterpret_cast<const void*>(uintptr_t(view.byteOffset + accessor.byteOffset));
        const GLint components = componentCountOf(accessor.type);
        const GLenum type = GLenum(accessor.componentType); // glTF uses the GL enumerants
        glEnableVertexAttribArray(attribute.location);
        glBindBuffer(GL_ARRAY_BUFFER, gl_buffers[size_t(view.buffer)].get());
        if (attribute.integer)
            glVertexAttribIPointer(attribute.location, components, type, GLsizei(view.byteStride), offset);
        else
            glVertexAttribPointer(attribute.location, components, type, GL_FALSE, GLsizei(view.byteStride),
                                  offset);
    }
    // Recorded in the vertex array; the indices' byte offset is applied when drawing.
    if (p.indices >= 0) {
        const tinygltf::Accessor& indices = gltf.accessors[size_t(p.indices)];
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(indices.bufferView)];
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_buffers[size_t(view.buffer)].get());
    }
    drawable.push_back(true);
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
