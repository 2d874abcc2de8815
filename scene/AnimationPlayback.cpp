#include "scene/AnimationPlayback.h"

#include "content/Log.h"
#include "scene/Model.h"

#include <algorithm>

namespace beatline {

using namespace animation;

namespace {

void playNodeAnimations(Model& model, int32_t mask, float position) {
    std::fill(model.animated_nodes.begin(), model.animated_nodes.end(), false);
    const size_t n = model.animations->list.size();
    // 2^N - 1 as 32-bit arithmetic gives it: from N = 32 on it wraps to -1.
    const int32_t largest = n >= 32 ? -1 : int32_t((uint32_t(1) << n) - 1);
    if (mask <= 0 || mask > largest) return;
    const auto selected = [&](int32_t animation) {
        return animation >= 0 && animation < 31 && (uint32_t(mask) >> animation & 1u) != 0;
    };
    // Each selected animation once per pass: the same as sampling it again for each of its poses.
    for (size_t a = 0; a < n; ++a)
        if (selected(int32_t(a))) applyToNodes(*model.animations, int32_t(a), position, model.node_poses);
    for (const NodePose& pose : model.node_poses) {
        if (!selected(pose.animation)) continue;
        const size_t node = size_t(pose.node);
        if (node >= model.node_matrices.size() || node >= model.animated_nodes.size()) continue;
        model.node_matrices[node] = poseMatrix(pose);
        model.animated_nodes[node] = true;
    }
}

} // namespace

void playAnimation(Model& model, int32_t index, float position) {
    if (!model.has_animations || model.animations->list.empty()) return;
    Animations& animations = *model.animations;
    if (model.skeleton && !model.skeleton->joints.empty()) {
        const uint64_t chosen = uint64_t(int64_t(index)) % animations.list.size();
        applyToSkeleton(*animations.list[size_t(chosen)], position, *model.skeleton);
        computeJointMatrices(*model.skeleton);
        return;
    }
    playNodeAnimations(model, index, position);
}

void uploadJointMatrices(Model& model, GLuint jointBuffer) {
    if (!model.skeleton || jointBuffer == 0) return;
    const std::vector<glm::mat4>& matrices = model.skeleton->joint_matrices;
    size_t count = matrices.size();
    if (count > kMaxJoints) {
        if (!model.joint_overflow_reported)
            logFormat(LogLevel::Warning, "scene",
                      "Model \"%s\": %zu joints; only the first %zu reach the shader's MatricesBlock",
                      model.name.c_str(), count, kMaxJoints);
        model.joint_overflow_reported = true;
        count = kMaxJoints;
    }
    // Errors left by others must not be taken for ours; a lost context would report
    // forever, hence the bound.
    for (int i = 0; i < 64; ++i)
        if (glGetError() == GL_NO_ERROR) break;
    glBindBuffer(GL_UNIFORM_BUFFER, jointBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, jointBuffer);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kJointBufferBytes), nullptr, GL_DYNAMIC_DRAW);
    if (count != 0)
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * sizeof(glm::mat4)), matrices.data());
    if (glGetError() != GL_NO_ERROR) logLine(LogLevel::Error, "scene", "Error");
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

} // namespace beatline
