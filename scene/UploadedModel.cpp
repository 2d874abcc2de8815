/*
 * Turns a parsed glTF model into GL objects. uploadModel makes one texture per image and one array
 * buffer per glTF buffer holding all its bytes, then one vertex array per primitive, mesh after
 * mesh. uploadPrimitive checks each primitive and records its attributes and index buffer in its
 * vertex array. Each buffer view's index buffer is created the first time a primitive uses it and
 * shared after that. The animation state and, for a skinned model, the joint uniform buffer come
 * last.
 */
#include "scene/UploadedModel.h"

#include "content/Log.h"
#include "scene/Animation.h"
#include "scene/AnimationImport.h"
#include "scene/GltfChecks.h"
#include "scene/Model.h"
#include "scene/VertexAttributes.h"

namespace beatline {

namespace {

GLint componentCountOf(int type) {
    // VEC2 gives 2 and VEC3 gives 3; every other accessor type gives 4.
    return type == TINYGLTF_TYPE_VEC2 ? 2 : type == TINYGLTF_TYPE_VEC3 ? 3 : 4;
}

bool hasPixels(const tinygltf::Image& image) {
    // Only 8-bit RGBA data of the full size counts: a 2 by 3 image needs 24 bytes. The size_t
    // casts keep the product from overflowing int.
    return image.width > 0 && image.height > 0 &&
           image.image.size() == size_t(image.width) * size_t(image.height) * 4;
}

// Records primitive `primitive` of mesh `mesh` in `vertexArray`; false when its data
// failed the checks (one line says so) and it must not be drawn.
bool uploadPrimitive(const Model& model, UploadedModel& uploaded, size_t mesh, size_t primitive,
                     GLuint vertexArray) {
    const std::vector<GlBuffer>& buffers = uploaded.buffers;
    const tinygltf::Model& gltf = model.gltf;
    const tinygltf::Primitive& p = gltf.meshes[mesh].primitives[primitive];
    // A failing primitive leaves its vertex array empty, and the caller marks it not drawable.
    if (const GltfProblem problem = checkPrimitive(gltf, p)) {
        logFormat(LogLevel::Warning, "scene", "Model \"%s\": mesh %zu primitive %zu: %s; it is not drawn",
                  model.name.c_str(), mesh, primitive, problem->c_str());
        return false;
    }
    glBindVertexArray(vertexArray);
    for (const VertexAttribute& attribute : kVertexAttributes) {
        const auto found = p.attributes.find(attribute.name);
        if (found == p.attributes.end()) continue;
        const tinygltf::Accessor& accessor = gltf.accessors[size_t(found->second)];
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(accessor.bufferView)];
        // With an array buffer bound, the pointer argument is a byte offset into that buffer: the
        // view's start plus the accessor's start within it.
        const void* offset = reinterpret_cast<const void*>(uintptr_t(view.byteOffset + accessor.byteOffset));
        const GLint components = componentCountOf(accessor.type);
        const GLenum type = GLenum(accessor.componentType); // glTF uses the GL enumerants
        glEnableVertexAttribArray(attribute.location);
        // glVertexAttribPointer takes the buffer bound at call time, so the attribute's buffer is
        // bound first.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[size_t(view.buffer)].get());
        if (attribute.integer)
            glVertexAttribIPointer(attribute.location, components, type, GLsizei(view.byteStride), offset);
        else
            glVertexAttribPointer(attribute.location, components, type, GL_FALSE, GLsizei(view.byteStride),
                                  offset);
    }
    // Recorded in the vertex array; the accessor's byte offset is applied when drawing.
    if (p.indices >= 0) {
        const size_t viewIndex = size_t(gltf.accessors[size_t(p.indices)].bufferView);
        // Index buffers are kept per buffer view, so primitives sharing a view share one GL
        // buffer.
        GlBuffer& indexBuffer = uploaded.index_buffers[viewIndex];
        if (indexBuffer.get() != 0) {
            // The element array binding is part of the vertex array's state, so binding it here
            // records it in this primitive's vertex array.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer.get());
        } else {
            // Uploaded while this vertex array is bound: an element buffer needs one to be
            // bound to on a core context.
            const tinygltf::BufferView& view = gltf.bufferViews[viewIndex];
            GLuint name = 0;
            glGenBuffers(1, &name);
            indexBuffer.reset(name);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(view.byteLength),
                         gltf.buffers[size_t(view.buffer)].data.data() + view.byteOffset, GL_STATIC_DRAW);
        }
    }
    return true;
}

GlBuffer makeJointBuffer() {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(animation::kJointBufferBytes), nullptr, GL_DYNAMIC_DRAW);
    // Allocated without data. It stays bound to uniform binding point 0 after the generic target
    // is unbound.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return GlBuffer(buffer);
}

} // namespace

UploadedModel uploadModel(Model& model) {
    UploadedModel uploaded;
    if (!hasGlContext()) return uploaded;
    const tinygltf::Model& gltf = model.gltf;
    // One entry per image, with an empty texture where the pixels are missing, so image indices
    // stay aligned with image_textures.
    for (const tinygltf::Image& image : gltf.images)
        uploaded.image_textures.push_back(hasPixels(image)
                                              ? uploadPixels(image.width, image.height, image.image.data())
                                              : UploadedTexture());

    std::vector<GLuint> names(gltf.buffers.size());
    if (!names.empty()) glGenBuffers(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < names.size(); ++i) {
        uploaded.buffers.emplace_back(names[i]);
        const std::vector<unsigned char>& data = gltf.buffers[i].data;
        glBindBuffer(GL_ARRAY_BUFFER, names[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()), data.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    uploaded.index_buffers.resize(gltf.bufferViews.size());
    uploaded.mesh_vao_ranges.resize(gltf.meshes.size());
    for (size_t m = 0; m < gltf.meshes.size(); ++m) {
        const size_t count = gltf.meshes[m].primitives.size();
        // first is the number of vertex arrays made so far. A first mesh of 3 primitives gets {0,
        // 3}, and a second of 2 gets {3, 2}.
        uploaded.mesh_vao_ranges[m] = {int32_t(uploaded.vaos.size()), int32_t(count)};
        names.assign(count, 0);
        if (count != 0) glGenVertexArrays(GLsizei(count), names.data());
        for (size_t k = 0; k < count; ++k) {
            uploaded.vaos.emplace_back(names[k]);
            // drawable is pushed in step with vaos, so entry i tells whether vertex array i may be
            // drawn.
            uploaded.drawable.push_back(uploadPrimitive(model, uploaded, m, k, names[k]));
        }
    }
    // Unbound before anything later can bind an element buffer and change the last primitive's
    // recorded index buffer.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    logDetailFormat(LogLevel::Trace, "scene", "Number of VAOs: %zu", uploaded.vaos.size());
    loadAnimations(model);
    if (model.skeleton) uploaded.joint_buffer = makeJointBuffer();
    return uploaded;
}

void setIntegerAttributeDefaults() {
    for (const VertexAttribute& attribute : kVertexAttributes)
        if (attribute.integer) glVertexAttribI4ui(attribute.location, 0, 0, 0, 0);
}

} // namespace beatline
