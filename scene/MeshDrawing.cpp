/*
 * Turns one model's glTF document into GL draw calls in two steps that must run in order.
 * planNodeDraws walks the default scene's node tree once, using the caller's DrawScratch as its
 * stack and collection buffers. It takes each node's matrix from the pose when the node is
 * animated, and otherwise from its parent and its own transform. It reads each node's extras and
 * returns the mesh draws sorted by render pass. drawNodes then takes those draws with the program
 * already in use: it sets the matrix uniforms per node, and per drawable primitive binds the
 * material through bindMaterial and issues one call through drawPrimitive.
 */
#include "scene/MeshDrawing.h"

#include "render/CompiledProgram.h"
#include "scene/AnimationPlayback.h"
#include "scene/Model.h"
#include "scene/UploadedModel.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace beatline {

namespace {

// The mode used when a primitive gives none (-1); glTF primitive modes share the GL enum values,
// so 4 is triangles and any mode is passed to GL unchanged.
constexpr int kTriangles = 4;

// Both pose arrays must reach the node, so a null pose or one with fewer entries falls back to the
// node's own transform instead of indexing out of range.
bool isAnimated(const ModelPose* pose, int node) {
    return pose && size_t(node) < pose->animated_nodes.size() && size_t(node) < pose->node_matrices.size() &&
           pose->animated_nodes[size_t(node)];
}

// The GL texture of glTF texture `index`, or `fallback` when the texture, its image
// or the image's pixels are missing.
GLuint textureOf(const Model& model, const UploadedModel& uploaded, int index, GLuint fallback) {
    // A material with no texture has index -1, and a texture without an image has source -1; both
    // end at the fallback.
    if (index < 0 || size_t(index) >= model.gltf.textures.size()) return fallback;
    const int source = model.gltf.textures[size_t(index)].source;
    if (source < 0 || size_t(source) >= uploaded.image_textures.size()) return fallback;
    const UploadedTexture& texture = uploaded.image_textures[size_t(source)];
    return texture ? texture.texture.get() : fallback;
}

void bindTexture(GLenum unit, GLint sampler, GLuint texture) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The sampler uniform takes the unit's number, not the enum: GL_TEXTURE3 gives 3. The unit
    // stays active after the call.
    glUniform1i(sampler, GLint(unit - GL_TEXTURE0));
}

void setMatrix(GLint location, const glm::mat4& matrix) {
    // A location of -1 marks a uniform the program does not have; nothing is set for it.
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(matrix));
}

void drawPrimitive(const Model& model, const tinygltf::Primitive& primitive, GLuint vertexArray) {
    const tinygltf::Model& document = model.gltf;
    const GLenum mode = GLenum(primitive.mode == -1 ? kTriangles : primitive.mode);
    glBindVertexArray(vertexArray);
    if (primitive.indices >= 0) {
        // The vertex array's index buffer holds the accessor's buffer view alone.
        const tinygltf::Accessor& indices = document.accessors[size_t(primitive.indices)];
        // glTF index component types share the GL enum values, so they are passed through as they
        // are. The offset is the accessor's byteOffset within the bound index buffer.
        glDrawElements(mode, GLsizei(indices.count), GLenum(indices.componentType),
                       reinterpret_cast<const void*>(uintptr_t(indices.byteOffset)));
    } else if (!primitive.attributes.empty()) {
        // Without indices, the vertex count is the count of the first attribute in the map's key
        // order ("NORMAL" comes before "POSITION"). A primitive with neither indices nor
        // attributes issues no call.
        const tinygltf::Accessor& first = document.accessors[size_t(primitive.attributes.begin()->second)];
        glDrawArrays(mode, 0, GLsizei(first.count));
    }
}

} // namespace

NodeSettings nodeSettings(const tinygltf::Node& node) {
    NodeSettings settings;
    const tinygltf::Value& extras = node.extras;
    if (!extras.IsObject()) return settings;
    if (extras.Has("render_pass")) {
        const tinygltf::Value& pass = extras.Get("render_pass");
        settings.has_render_pass = true;
        // A present but non-integer value still sets has_render_pass, yet gives pass 0, so such a
        // node is never drawn: "render_pass": "2" hides it.
        settings.render_pass = pass.IsInt() ? pass.Get<int>() : 0;
    }
    if (extras.Has("ignore_shadow")) {
        const tinygltf::Value& ignore = extras.Get("ignore_shadow");
        settings.ignore_shadow = ignore.IsBool() && ignore.Get<bool>();
    }
    if (extras.Has("tag")) {
        const tinygltf::Value& tag = extras.Get("tag");
        settings.tag = tag.IsInt() ? tag.Get<int>() : 0;
    }
    return settings;
}

glm::mat4 nodeMatrix(const glm::mat4& parent, const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        glm::mat4 local;
        for (int i = 0; i < 16; ++i)
            local[i / 4][i % 4] = float(node.matrix[size_t(i)]);
        return parent * local;
    }
    glm::mat4 translation(1.0f), rotation(1.0f), scale(1.0f);
    if (node.translation.size() == 3)
        translation =
            glm::translate(glm::mat4(1.0f), glm::vec3(float(node.translation[0]), float(node.translation[1]),
                                                      float(node.translation[2])));
    if (node.rotation.size() == 4)
        rotation = glm::mat4_cast(glm::quat(float(node.rotation[3]), float(node.rotation[0]),
                                            float(node.rotation[1]), float(node.rotation[2])));
    if (node.scale.size() == 3)
        scale = glm::scale(glm::mat4(1.0f),
                           glm::vec3(float(node.scale[0]), float(node.scale[1]), float(node.scale[2])));
    // Scale applies first, then rotation, then translation, then the parent.
    return parent * translation * rotation * scale;
}

int32_t planNodeDraws(const Model& model, const ModelPose* pose, bool shadowPass, DrawScratch& scratch,
                      std::vector<NodeDraw>& draws) {
    draws.clear();
    // The stack is not cleared here: every walk that starts drains it, and the early return pushes
    // nothing.
    scratch.walk.clear();
    scratch.passes.clear();
    int32_t highestPass = 1;
    const tinygltf::Model& document = model.gltf;
    if (document.defaultScene < 0 || size_t(document.defaultScene) >= document.scenes.size())
        return highestPass;

    // The node matrices do not change from pass to pass, so one walk gathers the
    // draws of every pass; they are then put in pass order, keeping tree order within
    // each pass. A pass that no node names draws nothing and costs nothing.
    const std::vector<int>& roots = document.scenes[size_t(document.defaultScene)].nodes;
    // Roots and children are pushed in reverse so that the first one pops first, which keeps
    // depth-first tree order.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        scratch.stack.push_back({*root, glm::mat4(1.0f)});
    while (!scratch.stack.empty()) {
        const DrawScratch::Step step = scratch.stack.back();
        scratch.stack.pop_back();
        const tinygltf::Node& node = document.nodes[size_t(step.node)];
        // An animated node's pose matrix replaces the parent product outright, but its children
        // still build on that matrix.
        const glm::mat4 matrix = isAnimated(pose, step.node) ? pose->node_matrices[size_t(step.node)]
                                                             : nodeMatrix(step.parent, node);
        const NodeSettings settings = nodeSettings(node);
        // A node raises the pass count even without a mesh; a value of 0 or less never lowers it
        // below 1.
        if (settings.has_render_pass) highestPass = std::max(highestPass, settings.render_pass);
        if (node.mesh >= 0 && !(shadowPass && settings.ignore_shadow) && settings.render_pass >= 1) {
            scratch.walk.push_back({step.node, node.mesh, settings.tag, settings.render_pass, matrix});
            // A linear search is enough, since only the few distinct pass numbers are kept.
            if (std::find(scratch.passes.begin(), scratch.passes.end(), settings.render_pass) ==
                scratch.passes.end())
                scratch.passes.push_back(settings.render_pass);
        }
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            scratch.stack.push_back({*child, matrix});
    }
    std::sort(scratch.passes.begin(), scratch.passes.end());
    // The result is a stable grouping by pass: passes 2, 1, 2 in the walk give that walk's second
    // entry first, then its first and third. The cost is the number of passes times the number of
    // entries.
    for (int32_t pass : scratch.passes)
        for (const NodeDraw& draw : scratch.walk)
            if (draw.pass == pass) draws.push_back(draw);
    return highestPass;
}

void bindMaterial(const Model& model, const UploadedModel& uploaded, const CompiledProgram& program,
                  const MeshBindings& bindings, int material, GLuint whiteTexture) {
    const UniformLocations& at = program.locations;
    // An out-of-range index, including -1, binds opaque white with the white texture.
    if (material < 0 || size_t(material) >= model.gltf.materials.size()) {
        // The other material uniforms keep the previous primitive's values.
        if (at.uBaseColorFactor >= 0) glUniform4f(at.uBaseColorFactor, 1.0f, 1.0f, 1.0f, 1.0f);
        if (at.uBaseColorTexture >= 0)
            bindTexture(bindings.base_color_unit, at.uBaseColorTexture, whiteTexture);
        return;
    }
    const tinygltf::Material& m = model.gltf.materials[size_t(material)];
    const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
    if (at.uBaseColorFactor >= 0) {
        const std::vector<double>& f = pbr.baseColorFactor;
        // Any factor other than four values draws as opaque white.
        if (f.size() == 4)
            glUniform4f(at.uBaseColorFactor, float(f[0]), float(f[1]), float(f[2]), float(f[3]));
        else
            glUniform4f(at.uBaseColorFactor, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (at.uBaseColorTexture >= 0)
        bindTexture(bindings.base_color_unit, at.uBaseColorTexture,
                    textureOf(model, uploaded, pbr.baseColorTexture.index, whiteTexture));
    if (at.uMetallicFactor >= 0) glUniform1f(at.uMetallicFactor, float(pbr.metallicFactor));
    if (at.uRougnessFactor >= 0) glUniform1f(at.uRougnessFactor, float(pbr.roughnessFactor));
    if (at.uMetallicRoughnessTexture >= 0)
        bindTexture(bindings.metallic_roughness_unit, at.uMetallicRoughnessTexture,
                    textureOf(model, uploaded, pbr.metallicRoughnessTexture.index, 0));
    // With no three-value factor, the uniform keeps the last value set.
    if (at.emissive_factor >= 0 && m.emissiveFactor.size() == 3)
        glUniform3f(at.emissive_factor, float(m.emissiveFactor[0]), float(m.emissiveFactor[1]),
                    float(m.emissiveFactor[2]));
    if (at.emissive_texture >= 0)
        bindTexture(bindings.emissive_unit, at.emissive_texture,
                    textureOf(model, uploaded, m.emissiveTexture.index, 0));
}

void drawNodes(const Model& model, const UploadedModel& uploaded, const CompiledProgram& program,
               const MeshBindings& bindings, const std::vector<NodeDraw>& draws, const DrawCameras& cameras,
               GLuint whiteTexture) {
    const UniformLocations& at = program.locations;
    for (const NodeDraw& draw : draws) {
        // A mesh index beyond the uploaded ranges is skipped for the whole node, before any
        // uniform is set.
        if (size_t(draw.mesh) >= uploaded.mesh_vao_ranges.size()) continue; // not uploaded
        // Both products are taken in the same order, so that in the shadow pass, where
        // the camera is the light camera, the two matrices are equal to the last bit.
        const glm::mat4 modelView = cameras.view * draw.model;
        const glm::mat4 lightModelView = cameras.light_view * draw.model;
        if (at.nodeIdx >= 0) glUniform1i(at.nodeIdx, draw.node);
        setMatrix(at.uModelViewProjMatrix, cameras.projection * modelView);
        setMatrix(at.uModelViewMatrix, modelView);
        // The normal matrix is built from the model matrix alone, not the model-view. It is only
        // computed when the program uses it, since the inverse is the costliest step here.
        if (at.uNormalMatrix >= 0) setMatrix(at.uNormalMatrix, glm::transpose(glm::inverse(draw.model)));
        setMatrix(at.uModelMatrix, draw.model);
        setMatrix(at.uLightMVPMatrix, cameras.light_projection * lightModelView);
        if (at.uTag >= 0) glUniform1i(at.uTag, draw.tag);

        const MeshVaoRange& range = uploaded.mesh_vao_ranges[size_t(draw.mesh)];
        const std::vector<tinygltf::Primitive>& primitives = model.gltf.meshes[size_t(draw.mesh)].primitives;
        // Primitive k uses vertex array range.first + k; whichever of the two counts is smaller
        // bounds the loop.
        for (size_t k = 0; k < primitives.size() && k < size_t(range.count); ++k) {
            const size_t vao = size_t(range.first) + k;
            if (vao >= uploaded.vaos.size() || !uploaded.drawable[vao]) continue;
            bindMaterial(model, uploaded, program, bindings, primitives[k].material, whiteTexture);
            drawPrimitive(model, primitives[k], uploaded.vaos[vao].get());
        }
    }
    // Unbinding keeps later buffer binds from changing the last vertex array's state.
    glBindVertexArray(0);
}

} // namespace beatline
