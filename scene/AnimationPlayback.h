#pragma once

#include "scene/Animation.h"

#include <GL/glew.h>
#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace beatline {

class Model;

// A model's pose as one scene plays it: the side of the model's animations that every
// draw changes, kept by the prepared scene so that the model record stays as it was read.
struct ModelPose {
    animation::Skeleton skeleton;                // the model's skeleton, played; no joints without a skin
    std::vector<animation::NodePose> node_poses; // the model's node poses, played; empty with a skin
    // What drawing reads. A node whose flag is set is placed by its matrix in
    // node_matrices, without its parents'; a node past the end of either list is not
    // animated.
    std::vector<bool> animated_nodes;
    std::vector<glm::mat4> node_matrices;
    bool joint_overflow_reported = false;          // the line about more than 100 joints was printed
    animation::ReportedChannels reported_channels; // the channels whose line about not playing was printed
};

// The model's pose before anything plays: its skeleton and node poses as loaded
// (loadAnimations), no node animated, one matrix per glTF node.
ModelPose restPose(const Model& model);

// The animation step of one draw, with the timeline's selection: `index` and
// `position` (P, 0 to 1 through the animation, repeating), played into `pose`, which
// starts from the rest pose, so the same selection always gives the same pose. Does
// nothing for a model without animations.
// - A skeleton with joints plays the one animation `index` modulo N, the index taken
//   as an unsigned 64-bit number after sign extension (-1 is 2^64 - 1), and its joint
//   matrices are computed.
// - Otherwise `index` is a bit mask of the animations that play together: every
//   animated-node flag is cleared, and unless the mask is 0 or less, or above 2^N - 1
//   computed in 32-bit arithmetic (so with 32 or more animations nothing plays), the
//   poses of the selected animations are sampled and their matrices placed in
//   node_matrices with the node's flag set. Poses of animations that are not selected
//   leave their nodes to their own transforms.
void playAnimation(const Model& model, ModelPose& pose, int32_t index, float position);

// Fills `jointBuffer`, the model's (see UploadedModel), with the joint matrices of
// `pose` (the first 100, with one line per pose when there are more) and binds it to
// uniform binding point 0. Prints "Error" when GL reports an error while filling it.
// Does nothing without joints or joint buffer. Needs a current GL context.
void uploadJointMatrices(const Model& model, ModelPose& pose, GLuint jointBuffer);

} // namespace beatline
