#pragma once

#include "scene/Animation.h"

#include <tiny_gltf.h>

#include <memory>
#include <string>
#include <vector>

namespace beatline {

class Model;

// What a glTF document's skins and animations give the player, built without GL.
struct AnimationSet {
    std::shared_ptr<animation::Skeleton> skeleton; // from the first skin; null without skins
    std::shared_ptr<animation::Animations> animations = std::make_shared<animation::Animations>();
    std::vector<animation::NodePose> node_poses; // only for a document with animations and no skin
};

// Builds the skeleton (joints from the first skin, when it has inverse bind matrices),
// the node poses and every animation's samplers and channels from `document`, which
// passed checkDocument. Accessor data is read only where it lies inside its buffer;
// data that does not is left out with one line naming `modelName`. Prints "name of
// skeleton: " and "name of animation: " lines on the standard output, and "Kapot" and
// "Boem kapot: path not supported" lines on the standard error.
AnimationSet importAnimations(const tinygltf::Model& document, const std::string& modelName);

// Fills parent and children of the joints from the node tree below `node`, the joint
// of `node` getting `parentJoint`. Nodes that are not joints of the skeleton are
// skipped with everything below them.
void linkJoints(const tinygltf::Model& document, animation::Skeleton& skeleton, int node,
                int32_t parentJoint);

// importAnimations into the model, at rest. Makes no GL object.
void loadAnimations(Model& model);

} // namespace beatline
