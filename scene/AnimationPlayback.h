#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace beatline {

class Model;

// The animation step of one pass, with the timeline's selection: `index` and
// `position` (P, 0 to 1 through the animation, repeating). Does nothing for a model
// without animations.
// - A skeleton with joints plays the one animation `index` modulo N, the index taken
//   as an unsigned 64-bit number after sign extension (-1 is 2^64 - 1), and its joint
//   matrices are computed.
// - Otherwise `index` is a bit mask of the animations that play together: every
//   animated-node flag is cleared, and unless the mask is 0 or less, or above 2^N - 1
//   computed in 32-bit arithmetic (so with 32 or more animations nothing plays), the
//   poses of the selected animations are sampled and their matrices placed in
//   node_matrices with the node's flag set. Poses of animations that are not selected
//   leave their nodes to their own transforms.
void playAnimation(Model& model, int32_t index, float position);

// Fills `jointBuffer`, the model's (see UploadedModel), with its skeleton's joint
// matrices (the first 100, with one line per model when there are more) and binds it to
// uniform binding point 0. Prints "Error" when GL reports an error while filling it.
// Does nothing without a skeleton or joint buffer. Needs a current GL context.
void uploadJointMatrices(Model& model, GLuint jointBuffer);

} // namespace beatline
