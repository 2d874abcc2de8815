#pragma once

#include "render/DrawableScene.h"
#include "render/GlHelpers.h"

#include <glm/glm.hpp>
#include <tiny_gltf.h>

#include <cstdint>
#include <vector>

namespace beatline {

class Model;
struct ModelPose;
struct UploadedModel;
struct CompiledProgram;

// How one glTF node is drawn, from its "extras" object. A key counts only when the
// extras are an object holding it; "render_pass" and "tag" only as JSON integers
// (2.0 reads as 0), "ignore_shadow" only as the boolean true.
struct NodeSettings {
    int32_t render_pass = 1;      // the one pass the node's mesh is drawn in; 0 or less: never
    bool has_render_pass = false; // the key was there (only then it can raise the pass count)
    bool ignore_shadow = false;   // left out of the shadow pass
    int32_t tag = 0;              // "uTag" while the node's mesh is drawn
};

NodeSettings nodeSettings(const tinygltf::Node& node);

// parent x the node's "matrix", or parent x T x R x S from its translation, rotation
// (x, y, z, w) and scale; a part with the wrong number of values counts as absent.
glm::mat4 nodeMatrix(const glm::mat4& parent, const tinygltf::Node& node);

// One node's mesh drawn in one render pass, with the node's model matrix.
struct NodeDraw {
    int32_t node = 0;
    int32_t mesh = 0;
    int32_t tag = 0;
    int32_t pass = 1;
    glm::mat4 model{1.0f};
};

// Buffers reused from draw to draw, so that drawing a frame allocates nothing once
// they have grown.
struct DrawScratch {
    struct Step {
        int32_t node;
        glm::mat4 parent;
    };
    std::vector<Step> stack;
    std::vector<NodeDraw> walk;
    std::vector<int32_t> passes;
};

// What one draw of the model's default scene draws, in drawing order: render pass 1,
// 2, ... up to the highest "render_pass" of any node, and within a pass the nodes in
// tree order (depth first, children in order; children are visited whatever their
// parent's settings). A node that `pose` animates (null: none) is placed by the pose's
// matrix and its parents are not applied to it. Gives the highest render pass of the
// nodes (1 at least, and 1 without a default scene, which draws nothing). The walk
// needs the node forest that model loading checks.
int32_t planNodeDraws(const Model& model, const ModelPose* pose, bool shadowPass, DrawScratch& scratch,
                      std::vector<NodeDraw>& draws);

// The matrices of one draw: the current camera's and the light camera's.
struct DrawCameras {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::mat4 light_view{1.0f};
    glm::mat4 light_projection{1.0f};
};

// Issues the planned draws of `model`, with its GL objects `uploaded`, with `program` in
// use: per node its matrix uniforms and tag, per primitive its material (textures on the
// units of `bindings`) and one draw call. Primitives that failed the upload checks are
// skipped. `whiteTexture` stands in for a missing base colour.
void drawNodes(const Model& model, const UploadedModel& uploaded, const CompiledProgram& program,
               const MeshBindings& bindings, const std::vector<NodeDraw>& draws, const DrawCameras& cameras,
               GLuint whiteTexture);

// The material uniforms and textures of one primitive (-1: no material).
void bindMaterial(const Model& model, const UploadedModel& uploaded, const CompiledProgram& program,
                  const MeshBindings& bindings, int material, GLuint whiteTexture);

} // namespace beatline
