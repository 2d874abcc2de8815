/*
 * Tests the node-level drawing plan: reading node settings from a glTF node's extras, composing a
 * node's matrix with its parent's, and planNodeDraws, which walks the default scene into a list of
 * draws and returns a pass count. Each document is parsed from inline glTF text through parseGltf,
 * so every case spells out its nodes. planNodeDraws fills the same DrawScratch and output vector
 * on each call, and when given a ModelPose it takes the stored matrices of animated nodes instead
 * of computing them.
 */
#include "scene/MeshDrawing.h"
#include "scene/AnimationPlayback.h"
#include "scene/Model.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

using namespace beatline;

namespace {

// A parse error is reported as a test failure, yet the document is still returned, so a faulty
// literal shows its errors before the later checks fail on it.
tinygltf::Model documentOf(const std::string& text) {
    GltfParse parsed =
        parseGltf(reinterpret_cast<const uint8_t*>(text.data()), text.size(), GltfFormat::Text, "");
    EXPECT_TRUE(parsed.ok) << parsed.errors;
    return std::move(parsed.document);
}

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << "m[" << c << "][" << r << "]";
}

TEST(MeshDrawing, NodeSettingsComeFromTheExtrasByKind) {
    const tinygltf::Model document = documentOf(R"({"asset": {"version": "2.0"}, "nodes": [
        {},
        {"extras": {"render_pass": 3, "ignore_shadow": true, "tag": 7}},
        {"extras": {"render_pass": 2.0, "ignore_shadow": 1, "tag": 7.5}},
        {"extras": {"render_pass": "2", "ignore_shadow": "true", "tag": "7"}},
        {"extras": {"render_pass": -1, "other": 5}},
        {"extras": [1, 2]}]})");
    struct Expected {
        int32_t render_pass;
        bool has_render_pass;
        bool ignore_shadow;
        int32_t tag;
    };
    // An integer render_pass is used as given; a float or a string still sets has_render_pass but
    // gives pass 0, and with no render_pass the pass is 1. ignore_shadow needs a boolean true and
    // tag an integer, and extras that are not an object count as empty.
    const Expected expected[] = {
        {1, false, false, 0}, {3, true, true, 7},   {0, true, false, 0},
        {0, true, false, 0},  {-1, true, false, 0}, {1, false, false, 0},
    };
    ASSERT_EQ(document.nodes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const NodeSettings settings = nodeSettings(document.nodes[i]);
        EXPECT_EQ(settings.render_pass, expected[i].render_pass) << "node " << i;
        EXPECT_EQ(settings.has_render_pass, expected[i].has_render_pass) << "node " << i;
        EXPECT_EQ(settings.ignore_shadow, expected[i].ignore_shadow) << "node " << i;
        EXPECT_EQ(settings.tag, expected[i].tag) << "node " << i;
    }
}

TEST(MeshDrawing, NodeMatrixIsParentTimesMatrixOrTranslationRotationScale) {
    const tinygltf::Model document = documentOf(R"({"asset": {"version": "2.0"}, "nodes": [
        {"matrix": [1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1]},
        {"translation": [1, 2, 3], "rotation": [0, 0.70710678, 0, 0.70710678], "scale": [2, 2, 2]},
        {"rotation": [0, 0, 1, 0]},
        {},
        {"translation": [1, 2], "scale": [1, 2, 3, 4]}]})");
    // A parent moved +10 along x shows that the node's own matrix is multiplied on the right of
    // the parent.
    const glm::mat4 parent = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));

    glm::mat4 matrix(1.0f);
    matrix[1][1] = 2;
    matrix[2][2] = 3;
    // glTF lists a matrix column by column, so the last four numbers become column 3, the
    // translation.
    matrix[3] = glm::vec4(4, 5, 6, 1);
    expectMatrixNear(nodeMatrix(parent, document.nodes[0]), parent * matrix);

    // Translation, rotation and scale combine as T * R * S; the quaternion (0, 0.7071, 0, 0.7071)
    // in (x, y, z, w) order is a quarter turn about y.
    const glm::mat4 trs = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                          glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2));
    expectMatrixNear(nodeMatrix(parent, document.nodes[1]), parent * trs);
    // (x, y, z, w) order: a half turn about z.
    expectMatrixNear(nodeMatrix(glm::mat4(1.0f), document.nodes[2]),
                     glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1)));
    // A node with none of these fields adds nothing, so its matrix is the parent's.
    expectMatrixNear(nodeMatrix(parent, document.nodes[3]), parent);
    expectMatrixNear(nodeMatrix(parent, document.nodes[4]), parent); // wrong counts count as absent
}

// Node 0 (+x) holds node 1 (pass 3) and node 2 (pass 0, never drawn), which holds
// node 3 (scaled); node 5 casts no shadow and holds node 4, whose pass 2.0 is no
// integer; node 6 is in no scene.
const char* const kPasses = R"({"asset": {"version": "2.0"}, "scene": 0,
    "scenes": [{"nodes": [0, 5]}],
    "meshes": [{"primitives": []}],
    "nodes": [
        {"mesh": 0, "children": [1, 2], "translation": [1, 0, 0]},
        {"mesh": 0, "translation": [0, 2, 0], "extras": {"render_pass": 3, "tag": 9}},
        {"mesh": 0, "children": [3], "extras": {"render_pass": 0}},
        {"mesh": 0, "scale": [2, 2, 2]},
        {"mesh": 0, "extras": {"render_pass": 2.0}},
        {"mesh": 0, "children": [4], "extras": {"ignore_shadow": true}},
        {"mesh": 0, "extras": {"render_pass": 5}}]})";

// Keeps only the node indices, so the order of the draws can be compared as one list.
std::vector<int32_t> nodesOf(const std::vector<NodeDraw>& draws) {
    std::vector<int32_t> nodes;
    for (const NodeDraw& draw : draws)
        nodes.push_back(draw.node);
    return nodes;
}

TEST(MeshDrawing, RenderPassesRunInOrderWithinOneDraw) {
    Model model;
    model.gltf = documentOf(kPasses);
    DrawScratch scratch;
    std::vector<NodeDraw> draws;

    // The return value is the highest pass among the scene's nodes; node 6's pass 5 would have
    // raised it to 5.
    EXPECT_EQ(planNodeDraws(model, nullptr, false, scratch, draws), 3); // node 6 is in no scene
    // Draws come pass by pass: nodes 0, 3 and 5 in pass 1 in walk order, then node 1 in pass 3.
    // Node 2, in pass 0, is not drawn, but its child 3 still is; node 4, whose 2.0 gives pass 0,
    // is not drawn.
    EXPECT_EQ(nodesOf(draws), (std::vector<int32_t>{0, 3, 5, 1}));
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[3].pass, 3);
    EXPECT_EQ(draws[3].tag, 9);
    const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
    expectMatrixNear(draws[0].model, right);
    // Node 2 has no transform of its own, so node 3's matrix is node 0's translation times node
    // 3's scale.
    expectMatrixNear(draws[1].model, right * glm::scale(glm::mat4(1.0f), glm::vec3(2)));
    expectMatrixNear(draws[3].model, right * glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0)));

    // With the flag true, node 5, which sets ignore_shadow, drops out, while nodes 0, 3 and 1 keep
    // their order.
    planNodeDraws(model, nullptr, true, scratch, draws);
    EXPECT_EQ(nodesOf(draws), (std::vector<int32_t>{0, 3, 1}));

    // An animated node takes its stored matrix without its parents'; its children
    // are placed relative to it.
    ModelPose pose = restPose(model);
    pose.animated_nodes[2] = true;
    pose.node_matrices[2] = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5));
    planNodeDraws(model, &pose, false, scratch, draws);
    // draws[1] is still node 3, now placed under node 2's stored matrix instead of under node 0's
    // translation.
    expectMatrixNear(draws[1].model, pose.node_matrices[2] * glm::scale(glm::mat4(1.0f), glm::vec3(2)));

    // Without a default scene nothing is drawn.
    model.gltf.defaultScene = -1;
    // With no scene to walk the return value falls back to 1 and the list is emptied, not left
    // with the draws of the call before.
    EXPECT_EQ(planNodeDraws(model, nullptr, false, scratch, draws), 1);
    EXPECT_TRUE(draws.empty());
}

TEST(MeshDrawing, AHugeRenderPassCostsNoExtraWalks) {
    Model model;
    model.gltf = documentOf(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
        "meshes": [{"primitives": []}],
        "nodes": [{"mesh": 0, "extras": {"render_pass": 2147483647}}, {"mesh": 0}]})");
    DrawScratch scratch;
    std::vector<NodeDraw> draws;
    // The highest pass, 2147483647, is returned, and the call finishes with only two draws; the
    // test would take far too long if every pass up to that value were walked.
    EXPECT_EQ(planNodeDraws(model, nullptr, false, scratch, draws), 2147483647);
    // Node 1, in the default pass 1, comes before node 0, which is in the highest pass.
    EXPECT_EQ(nodesOf(draws), (std::vector<int32_t>{1, 0}));
}

} // namespace
