/*
 * Uploads glTF models to OpenGL in a test context and reads the resulting GL state back to check
 * it. uploaded() builds a Model from a test file embedded in project JSON, then calls uploadModel
 * while capturing the log, where the number of vertex arrays is printed. attributeOf and
 * elementBufferOf query a vertex array's attribute and index bindings from GL itself, so each test
 * compares the driver's state with the accessors and buffer views of the parsed document. Every
 * test creates its GlContext first, since each GL call needs a current context.
 */
#include "content/Json.h"
#include "scene/Model.h"
#include "scene/UploadedModel.h"

#include "content/Base64.h"
#include "content/WholeFile.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstring>

using namespace beatline;
using test::GlContext;

namespace {

// Holds the state GL reports for one attribute location; offset is the attribute pointer, which
// for an attribute read from a buffer is the byte offset into that buffer.
struct Attribute {
    bool enabled = false;
    GLint size = 0;
    GLenum type = 0;
    bool normalized = false;
    bool integer = false;
    GLint stride = 0;
    uintptr_t offset = 0;
    GLuint buffer = 0;
};

// The state of attribute `location` in vertex array `vao`.
Attribute attributeOf(GLuint vao, GLuint location) {
    // The vertex array must be bound for these queries to read its state, and binding 0 afterwards
    // keeps later calls from changing it.
    glBindVertexArray(vao);
    GLint value = 0;
    Attribute a;
    // glGetVertexAttribiv fills a GLint, so flags and enums pass through value and are converted
    // to bool or GLenum.
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    a.enabled = value != 0;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
    a.type = GLenum(value);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    a.normalized = value != 0;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &value);
    a.integer = value != 0;
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &value);
    a.buffer = GLuint(value);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    a.offset = reinterpret_cast<uintptr_t>(pointer);
    glBindVertexArray(0);
    return a;
}

GLuint elementBufferOf(GLuint vao) {
    // The element array binding belongs to the vertex array, so it is read while that array is
    // bound; 0 means the vertex array draws without indices.
    glBindVertexArray(vao);
    GLint buffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
    glBindVertexArray(0);
    return GLuint(buffer);
}

struct Uploaded {
    std::unique_ptr<Model> model;
    UploadedModel gl;
};

// The file's bytes go into the JSON's buffer field, so the model is parsed from memory, with
// SideFiles pointing at the glTF test folder for any external files. Whatever uploadModel prints
// to stderr is handed to log when given, and a GL error left after the upload fails the test.
Uploaded uploaded(const std::string& relative, std::string* log = nullptr) {
    const std::vector<uint8_t> file = readFileBytes(test::testdata("gltf/" + relative));
    const Json value = {{"filename", relative}, {"buffer", ByteBuffer(file).toJson(nullptr)}};
    Uploaded result{std::make_unique<Model>(value, SideFiles(test::testdata("gltf"))), {}};
    const test::LogCapture uploadLog;
    result.gl = uploadModel(*result.model);
    const std::string err = uploadLog.stderrText();
    if (log) *log = err;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return result;
}

// The offset in its GL buffer at which `attribute` of primitive 0 of mesh 0 starts.
uintptr_t offsetOf(const Model& model, const char* attribute) {
    const tinygltf::Accessor& accessor =
        model.gltf.accessors[size_t(model.gltf.meshes[0].primitives[0].attributes.at(attribute))];
    return model.gltf.bufferViews[size_t(accessor.bufferView)].byteOffset + accessor.byteOffset;
}

TEST(ModelGL, BoxGetsOneVertexArrayWithPositionsNormalsAndIndices) {
    GlContext gl;
    std::string log;
    const Uploaded box = uploaded("Box/glTF-Binary/Box.glb", &log);
    // Box has one mesh with one primitive, and so one vertex array.
    EXPECT_EQ(log, "Number of VAOs: 1\n");
    ASSERT_EQ(box.gl.buffers.size(), 1u);
    ASSERT_EQ(box.gl.vaos.size(), 1u);
    // mesh_vao_ranges maps each mesh to a run of vertex arrays; here mesh 0 starts at array 0 and
    // has one.
    ASSERT_EQ(box.gl.mesh_vao_ranges.size(), 1u);
    EXPECT_EQ(box.gl.mesh_vao_ranges[0].first, 0);
    EXPECT_EQ(box.gl.mesh_vao_ranges[0].count, 1);
    EXPECT_TRUE(box.gl.drawable[0]);
    const GLuint vao = box.gl.vaos[0].get();
    const GLuint buffer = box.gl.buffers[0].get();

    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The GL buffer has the size of the whole glTF buffer, so the vertex data keeps its glTF
    // offsets.
    EXPECT_EQ(size_t(size), box.model->gltf.buffers[0].data.size());

    // Locations 0 and 1 hold POSITION and NORMAL, each three floats, read from the shared buffer
    // at their accessor offsets.
    for (const auto& [location, name] : {std::pair<GLuint, const char*>{0, "POSITION"}, {1, "NORMAL"}}) {
        const Attribute a = attributeOf(vao, location);
        EXPECT_TRUE(a.enabled) << name;
        EXPECT_EQ(a.size, 3) << name;
        EXPECT_EQ(a.type, GLenum(GL_FLOAT)) << name;
        EXPECT_FALSE(a.normalized) << name;
        EXPECT_FALSE(a.integer) << name;
        EXPECT_EQ(a.stride, 12) << name; // the view's byteStride
        EXPECT_EQ(a.offset, offsetOf(*box.model, name)) << name;
        EXPECT_EQ(a.buffer, buffer) << name;
    }
    // Locations 2 to 4, texture coordinates and skin data in the tests below, stay disabled
    // because Box has none of them.
    for (GLuint absent : {2u, 3u, 4u})
        EXPECT_FALSE(attributeOf(vao, absent).enabled) << absent;
    // The indices in a buffer of their own holding their buffer view alone, as WebGL2 requires.
    const size_t indexView =
        size_t(box.model->gltf.accessors[size_t(box.model->gltf.meshes[0].primitives[0].indices)].bufferView);
    // index_buffers is indexed by buffer view, not by primitive, so the lookup goes through the
    // indices accessor's view.
    const GLuint indexBuffer = box.gl.index_buffers[indexView].get();
    EXPECT_NE(indexBuffer, 0u);
    EXPECT_NE(indexBuffer, buffer);
    EXPECT_EQ(elementBufferOf(vao), indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // The index buffer is exactly the view's byteLength, so only that view was copied into it.
    EXPECT_EQ(size_t(size), box.model->gltf.bufferViews[indexView].byteLength);
    // Box has no images, so no texture is made.
    EXPECT_TRUE(box.gl.image_textures.empty());
}

TEST(ModelGL, MeshRangesCountPrimitivesMeshAfterMesh) {
    GlContext gl;
    std::string log;
    const Uploaded truck = uploaded("CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb", &log);
    // The truck has two meshes, with one and three primitives, which makes four vertex arrays; the
    // second range starts at 1, where the first ends.
    EXPECT_EQ(log, "Number of VAOs: 4\n");
    ASSERT_EQ(truck.gl.mesh_vao_ranges.size(), 2u);
    EXPECT_EQ(truck.gl.mesh_vao_ranges[0].first, 0);
    EXPECT_EQ(truck.gl.mesh_vao_ranges[0].count, 1);
    EXPECT_EQ(truck.gl.mesh_vao_ranges[1].first, 1);
    EXPECT_EQ(truck.gl.mesh_vao_ranges[1].count, 3);
    ASSERT_EQ(truck.gl.vaos.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(truck.gl.drawable[i]) << i;
        // Every primitive gets a vertex array name of its own, none shared.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(truck.gl.vaos[i].get(), truck.gl.vaos[j].get());
        // Location 2 holds TEXCOORD_0, two components per vertex.
        EXPECT_EQ(attributeOf(truck.gl.vaos[i].get(), 2).size, 2) << i; // TEXCOORD_0
    }

    // The image becomes an RGBA texture of its decoded pixels, clamped and linear.
    ASSERT_EQ(truck.gl.image_textures.size(), 1u);
    const UploadedTexture& texture = truck.gl.image_textures[0];
    EXPECT_NE(texture.texture.get(), 0u);
    EXPECT_EQ(texture.width, truck.model->gltf.images[0].width);
    EXPECT_EQ(texture.height, truck.model->gltf.images[0].height);
    // The pixels read back from the texture equal the decoded image bytes, so the upload converts
    // nothing.
    EXPECT_EQ(GlContext::texturePixels(texture.texture.get()), truck.model->gltf.images[0].image);
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, texture.texture.get());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    // Only the S wrap mode is checked here.
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
}

TEST(ModelGL, InterleavedAttributesShareOneBufferWithTheirStrideAndOffsets) {
    GlContext gl;
    const Uploaded box = uploaded("BoxInterleaved/glTF-Binary/BoxInterleaved.glb");
    const Attribute position = attributeOf(box.gl.vaos[0].get(), 0);
    const Attribute normal = attributeOf(box.gl.vaos[0].get(), 1);
    // Position and normal of one vertex are 12 bytes each, so both attributes step 24 bytes per
    // vertex through the same buffer.
    EXPECT_EQ(position.stride, 24);
    EXPECT_EQ(normal.stride, 24);
    EXPECT_EQ(position.offset, offsetOf(*box.model, "POSITION"));
    EXPECT_EQ(normal.offset, offsetOf(*box.model, "NORMAL"));
    // In this file a vertex holds its normal first, so position starts 12 bytes after normal.
    EXPECT_EQ(position.offset - normal.offset, 12u);
    EXPECT_EQ(position.buffer, normal.buffer);
}

TEST(ModelGL, SkinAttributesJointsAsIntegersWeightsAsFloats) {
    GlContext gl;
    const Uploaded fox = uploaded("Fox/glTF-Binary/Fox.glb");
    const Attribute joints = attributeOf(fox.gl.vaos[0].get(), 3);
    EXPECT_TRUE(joints.enabled);
    // JOINTS_0 is an integer attribute of unsigned shorts, so shaders get the joint indices
    // unconverted, while WEIGHTS_0 stays float.
    EXPECT_TRUE(joints.integer);
    EXPECT_EQ(joints.size, 4);
    EXPECT_EQ(joints.type, GLenum(GL_UNSIGNED_SHORT));
    EXPECT_EQ(joints.offset, offsetOf(*fox.model, "JOINTS_0"));
    const Attribute weights = attributeOf(fox.gl.vaos[0].get(), 4);
    EXPECT_TRUE(weights.enabled);
    EXPECT_FALSE(weights.integer);
    EXPECT_EQ(weights.size, 4);
    EXPECT_EQ(weights.type, GLenum(GL_FLOAT));
    EXPECT_FALSE(attributeOf(fox.gl.vaos[0].get(), 1).enabled); // the fox has no normals
    // An element buffer of 0 means the fox draws without an index buffer.
    EXPECT_EQ(elementBufferOf(fox.gl.vaos[0].get()), 0u);       // nor indices
}

TEST(ModelGL, ByteAttributesAreNeverNormalised) {
    GlContext gl;
    // Three vertices: float positions, then unsigned-byte joints and texture coordinates.
    std::vector<uint8_t> data(36 + 12 + 8, 0);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(data.data(), positions, sizeof(positions));
    // componentType 5126 and 5121 are the glTF codes for float and unsigned byte; byteStride 0
    // means tightly packed.
    Json document = Json::parse(R"({"asset": {"version": "2.0"},
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "TEXCOORD_0": 2}}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5121, "count": 3, "type": "VEC4"},
                      {"bufferView": 2, "componentType": 5121, "count": 3, "type": "VEC2", "normalized": true}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 12},
                        {"buffer": 0, "byteOffset": 48, "byteLength": 6, "byteStride": 0}],
        "buffers": [{"byteLength": 56}]})");
    // The buffer is a base64 data URI, so SideFiles::none() is enough to parse the model.
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + encodeBase64(data);
    const std::string text = document.dump();
    Model model(
        Json({{"filename", "bytes.gltf"},
              {"buffer", ByteBuffer(std::vector<uint8_t>(text.begin(), text.end())).toJson(nullptr)}}),
        SideFiles::none());
    ASSERT_TRUE(model.parsed) << model.parse_errors;
    UploadedModel objects;
    {
        // The block ends the capture, so the count line printed by the upload goes to it and is
        // not checked.
        const test::LogCapture quiet;
        objects = uploadModel(model);
    }
    const Attribute joints = attributeOf(objects.vaos[0].get(), 3);
    EXPECT_TRUE(joints.integer);
    EXPECT_EQ(joints.type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(joints.offset, 36u);
    const Attribute coordinates = attributeOf(objects.vaos[0].get(), 2);
    // The accessor marks TEXCOORD_0 as normalized, yet GL gets plain unsigned bytes, neither
    // normalized nor integer.
    EXPECT_FALSE(coordinates.integer);
    EXPECT_FALSE(coordinates.normalized);
    EXPECT_EQ(coordinates.type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(coordinates.size, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ModelGL, NothingToUploadStillLogsTheCount) {
    GlContext gl;
    // The capture is made again by emplace after the Model is built, so the check sees only what
    // the upload prints.
    std::optional<test::LogCapture> log(std::in_place);
    // A name with no extension and an empty buffer give a model with no meshes; the upload still
    // prints a count of 0.
    Model model(Json({{"filename", "noextension"}, {"buffer", ""}}), SideFiles::none());
    log.emplace();
    const UploadedModel objects = uploadModel(model);
    EXPECT_EQ(log->stderrText(), "Number of VAOs: 0\n");
    EXPECT_TRUE(objects.vaos.empty());
    EXPECT_TRUE(objects.mesh_vao_ranges.empty());
}

TEST(ModelGL, PrimitiveWhoseDataDoesNotFitIsNotDrawn) {
    GlContext gl;
    Uploaded truck = uploaded("CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb");
    // Primitive 1 of mesh 1 claims more vertices than its buffer view holds.
    const int position = truck.model->gltf.meshes[1].primitives[1].attributes.at("POSITION");
    // 2^30 elements are far more than the view holds, so the check run during the upload rejects
    // this primitive.
    truck.model->gltf.accessors[size_t(position)].count = 1u << 30;
    const test::LogCapture truckLog;
    truck.gl = uploadModel(*truck.model);
    // The count is unchanged: the rejected primitive still gets its vertex array, so the mesh
    // ranges stay valid.
    EXPECT_EQ(truckLog.stderrText(), "Number of VAOs: 4\n");
    const std::string out = truckLog.stdoutText();
    EXPECT_NE(
        out.find("Model \"CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb\": mesh 1 primitive 1: POSITION"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("it is not drawn"), std::string::npos) << out;
    ASSERT_EQ(truck.gl.drawable.size(), 4u);
    // Mesh 0 takes array 0 and mesh 1 arrays 1 to 3, so primitive 1 of mesh 1 is array 2, the one
    // marked not drawable.
    EXPECT_EQ(truck.gl.drawable, (std::vector<bool>{true, true, false, true}));
    // The rejected array has no position attribute enabled, while its neighbour, array 3, does.
    EXPECT_FALSE(attributeOf(truck.gl.vaos[2].get(), 0).enabled);
    EXPECT_TRUE(attributeOf(truck.gl.vaos[3].get(), 0).enabled);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
