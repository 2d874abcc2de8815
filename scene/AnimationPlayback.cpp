/*
 * Plays a model's animations into a ModelPose that belongs to one scene, while the Model itself is
 * only read. restPose builds the pose, and it must exist before playing, because the rest reset
 * matches pose and model entries by position. Each playAnimation first returns the sampled parts
 * to rest. It then samples either one animation into the skeleton and computes its joint matrices,
 * or a bit mask of animations into node poses and node matrices. uploadJointMatrices then copies
 * the joint matrices into a GL uniform buffer.
 */
#include "scene/AnimationPlayback.h"

#include "content/Log.h"
#include "scene/Model.h"

#include <algorithm>

namespace beatline {

using namespace animation;

namespace {

// The sampled parts of every joint and node pose back to the model's own, without
// allocating: the rest of the pose is never written.
void returnToRest(const Model& model, ModelPose& pose) {
    // Sizes are compared so that a pose built for another model is never indexed past its end. On
    // a mismatch nothing is reset.
    if (model.skeleton && model.skeleton->joints.size() == pose.skeleton.joints.size()) {
        for (size_t k = 0; k < pose.skeleton.joints.size(); ++k) {
            const Joint& rest = model.skeleton->joints[k];
            Joint& joint = pose.skeleton.joints[k];
            joint.translation = rest.translation;
            joint.rotation = rest.rotation;
            joint.scale = rest.scale;
        }
    }
    if (model.node_poses.size() == pose.node_poses.size()) {
        for (size_t i = 0; i < pose.node_poses.size(); ++i) {
            pose.node_poses[i].translation = model.node_poses[i].translation;
            pose.node_poses[i].rotation = model.node_poses[i].rotation;
            pose.node_poses[i].scale = model.node_poses[i].scale;
        }
    }
}

void playNodeAnimations(const Model& model, ModelPose& pose, int32_t mask, float position) {
    // Cleared first so that nodes of animations no longer selected fall back to their own
    // transforms.
    std::fill(pose.animated_nodes.begin(), pose.animated_nodes.end(), false);
    const size_t n = model.animations->list.size();
    // 2^N - 1 as 32-bit arithmetic gives it: from N = 32 on it wraps to -1.
    const int32_t largest = n >= 32 ? -1 : int32_t((uint32_t(1) << n) - 1);
    // For example, with 3 animations the largest mask is 7. Mask 5 plays animations 0 and 2, and
    // mask 8 plays nothing.
    if (mask <= 0 || mask > largest) return;
    const auto selected = [&](int32_t animation) {
        // Only bits 0 to 30 can select, since bit 31 would make the mask negative and it has
        // already been refused.
        return animation >= 0 && animation < 31 && (uint32_t(mask) >> animation & 1u) != 0;
    };
    // Each selected animation once per pass: the same as sampling it again for each of its poses.
    for (size_t a = 0; a < n; ++a)
        if (selected(int32_t(a)))
            applyToNodes(*model.animations, int32_t(a), position, pose.node_poses, pose.reported_channels);
    for (const NodePose& nodePose : pose.node_poses) {
        if (!selected(nodePose.animation)) continue;
        const size_t node = size_t(nodePose.node);
        // Nodes past the end of either list are skipped, as ModelPose documents.
        if (node >= pose.node_matrices.size() || node >= pose.animated_nodes.size()) continue;
        pose.node_matrices[node] = poseMatrix(nodePose);
        pose.animated_nodes[node] = true;
    }
}

} // namespace

ModelPose restPose(const Model& model) {
    ModelPose pose;
    // The skeleton is copied by value, so playing never writes the model's own joints.
    if (model.skeleton) pose.skeleton = *model.skeleton;
    pose.node_poses = model.node_poses;
    pose.animated_nodes.assign(model.gltf.nodes.size(), false);
    pose.node_matrices.assign(model.gltf.nodes.size(), glm::mat4(1.0f));
    return pose;
}

void playAnimation(const Model& model, ModelPose& pose, int32_t index, float position) {
    if (!model.has_animations || model.animations->list.empty()) return;
    returnToRest(model, pose);
    const Animations& animations = *model.animations;
    if (!pose.skeleton.joints.empty()) {
        // For example, with 3 animations index 4 plays animation 1, and -1 (2^64 - 1) plays
        // animation 0.
        const uint64_t chosen = uint64_t(int64_t(index)) % animations.list.size();
        applyToSkeleton(*animations.list[size_t(chosen)], position, pose.skeleton, pose.reported_channels);
        computeJointMatrices(pose.skeleton);
        return;
    }
    playNodeAnimations(model, pose, index, position);
}

void uploadJointMatrices(const Model& model, ModelPose& pose, GLuint jointBuffer) {
    if (!model.skeleton || jointBuffer == 0) return;
    const std::vector<glm::mat4>& matrices = pose.skeleton.joint_matrices;
    size_t count = matrices.size();
    // The warning comes once per pose, and only the first 100 matrices are sent.
    if (count > kMaxJoints) {
        if (!pose.joint_overflow_reported)
            logFormat(LogLevel::Warning, "scene",
                      "Model \"%s\": %zu joints; only the first %zu reach the shader's MatricesBlock",
                      model.name.c_str(), count, kMaxJoints);
        pose.joint_overflow_reported = true;
        count = kMaxJoints;
    }
    // Errors left by others must not be taken for ours; a lost context would report
    // forever, hence the bound.
    for (int i = 0; i < 64; ++i)
        if (glGetError() == GL_NO_ERROR) break;
    glBindBuffer(GL_UNIFORM_BUFFER, jointBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, jointBuffer);
    // Storage for the full block is reallocated on every call, and then only the first `count`
    // matrices are written into it.
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kJointBufferBytes), nullptr, GL_DYNAMIC_DRAW);
    if (count != 0)
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * sizeof(glm::mat4)), matrices.data());
    if (glGetError() != GL_NO_ERROR) logLine(LogLevel::Error, "scene", "Error");
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

} // namespace beatline
