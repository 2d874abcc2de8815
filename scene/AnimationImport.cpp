/*
 * Turns a tinygltf document's skins and animations into the player's animation data, without GL.
 * importAnimations reads skin 0 into a Skeleton when the document has skins, and otherwise gives
 * each animated node one rest pose per animation that targets it. Either way, every animation then
 * passes through importAnimation, where SamplerReader reads key times and outputs. Accessor bytes
 * are reached only through packedElements, which checks bounds and packing, and componentAt turns
 * normalised integers into floats. loadAnimations moves the finished set into a Model.
 */
#include "scene/AnimationImport.h"

#include "content/Log.h"
#include "scene/GltfChecks.h"
#include "scene/Model.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>

namespace beatline {

using namespace animation;

namespace {

// The bytes of the accessor's elements, read packed one after the other, or null (and
// `problem` set) when they do not all lie inside the accessor's buffer view. Null
// without a problem for an empty accessor.
const uint8_t* packedElements(const tinygltf::Model& document, int accessor, size_t elementSize,
                              std::string& problem) {
    // A problem found by checkAccessorData is handed back as the text of `problem`, and the caller
    // reports it.
    if (const GltfProblem found = checkAccessorData(document, accessor, elementSize)) {
        problem = *found;
        return nullptr;
    }
    const tinygltf::Accessor& a = document.accessors[size_t(accessor)];
    // An empty accessor gives null with `problem` still empty, which callers take as nothing to
    // read rather than an error.
    if (a.count == 0) return nullptr;
    const tinygltf::BufferView& view = document.bufferViews[size_t(a.bufferView)];
    // The elements are read packed; a stride that says otherwise would read the wrong bytes.
    if (view.byteStride != 0 && view.byteStride != elementSize) {
        problem = "accessor " + std::to_string(accessor) + " is not tightly packed";
        return nullptr;
    }
    // The first element sits at the buffer's start plus the view's offset plus the accessor's own
    // offset.
    return document.buffers[size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset;
}

// Other component types, unsigned int among them, give 0, which readValues treats as unreadable
// output.
size_t componentBytes(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    default:
        return 0;
    }
}

// glTF lets rotations be stored as normalised integers; they read as the floats they stand for.
float componentAt(const uint8_t* at, int componentType) {
    // Worked values: a BYTE of -128 gives -1.0079, which is clamped to -1, and 127 gives 1. An
    // UNSIGNED_SHORT of 65535 gives 1. The default branch is reached only for FLOAT, because
    // readValues stops on any type whose componentBytes is 0.
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        int8_t v;
        std::memcpy(&v, at, 1);
        return std::max(float(v) / 127.0f, -1.0f);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return float(*at) / 255.0f;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        std::memcpy(&v, at, 2);
        return std::max(float(v) / 32767.0f, -1.0f);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return float(v) / 65535.0f;
    }
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

// Translation, rotation (through glm's matrix round trip, as the player has always
// normalised it) and scale of `node`, each only when it has exactly its number of
// values, and its "matrix" when it has exactly 16.
template <class Target> void fillFromNode(const tinygltf::Node& node, Target& target) {
    if (node.translation.size() == 3)
        target.translation =
            glm::vec3(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
    // glTF stores the quaternion as x, y, z, w, so rotation[3] goes first into glm's w, x, y, z
    // constructor.
    if (node.rotation.size() == 4)
        target.rotation =
            glm::quat_cast(glm::mat4_cast(glm::quat(float(node.rotation[3]), float(node.rotation[0]),
                                                    float(node.rotation[1]), float(node.rotation[2]))));
    if (node.scale.size() == 3)
        target.scale = glm::vec3(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    // glTF matrices are column-major, as glm's are, so i / 4 picks the column. For example,
    // element 4 lands in column 1, row 0.
    if (node.matrix.size() == 16)
        for (int i = 0; i < 16; ++i)
            target.local_matrix[i / 4][i % 4] = float(node.matrix[size_t(i)]);
}

// Only skin 0 is read. A skin without inverse bind matrices gives a skeleton with no joints, and
// no line is printed for it.
std::shared_ptr<Skeleton> importSkeleton(const tinygltf::Model& document, const std::string& modelName) {
    auto skeleton = std::make_shared<Skeleton>();
    const tinygltf::Skin& skin = document.skins[0];
    if (skin.inverseBindMatrices < 0) return skeleton;
    const size_t count = skin.joints.size();
    std::string problem;
    const uint8_t* data = packedElements(document, skin.inverseBindMatrices, sizeof(glm::mat4), problem);
    // More matrices than joints are accepted, and the extra ones are ignored. Fewer are refused,
    // because each joint k reads matrix k.
    if (problem.empty() && document.accessors[size_t(skin.inverseBindMatrices)].count < count)
        problem = "fewer inverse bind matrices than its " + std::to_string(count) + " joints";
    if (!problem.empty()) {
        logFormat(LogLevel::Warning, "scene", "Model \"%s\": skin 0: %s; the skeleton has no joints",
                  modelName.c_str(), problem.c_str());
        return skeleton;
    }
    // joint_matrices is only sized here. computeJointMatrices fills it later.
    skeleton->joints.resize(count);
    skeleton->joint_matrices.resize(count);
    skeleton->name = skin.name;
    logDetail(LogLevel::Info, "scene", "name of skeleton: " + skin.name);
    for (size_t k = 0; k < count; ++k) {
        Joint& joint = skeleton->joints[k];
        float values[16];
        // Copying into a float array avoids reading floats at an address that may not be aligned.
        // Matrix k starts k * 64 bytes in.
        std::memcpy(values, data + k * sizeof(values), sizeof(values));
        joint.inverse_bind_matrix = glm::make_mat4(values);
        const tinygltf::Node& node = document.nodes[size_t(skin.joints[k])];
        joint.name = node.name;
        fillFromNode(node, joint);
        // node_to_joint must be complete before linkJoints runs, because linking looks up every
        // node there.
        skeleton->node_to_joint[skin.joints[k]] = int32_t(k);
    }
    // The walk starts at the first joint with parent -1. Joints not reached below it keep the
    // default parent 0 and no children.
    if (count != 0) linkJoints(document, *skeleton, skin.joints[0], -1);
    return skeleton;
}

// Collects one pose per distinct pair of target node and animation index. A node animated by two
// animations gets two poses, each starting from the node's own transform.
std::vector<NodePose> importNodePoses(const tinygltf::Model& document) {
    std::vector<NodePose> poses;
    for (size_t a = 0; a < document.animations.size(); ++a)
        for (const tinygltf::AnimationChannel& channel : document.animations[a].channels) {
            if (channel.target_node < 0) continue; // nothing to place
            const auto same = [&](const NodePose& pose) {
                return pose.node == channel.target_node && pose.animation == int32_t(a);
            };
            // The duplicate search is linear, so a second channel on the same node and animation
            // adds nothing.
            if (std::any_of(poses.begin(), poses.end(), same)) continue;
            NodePose pose;
            pose.node = channel.target_node;
            pose.animation = int32_t(a);
            fillFromNode(document.nodes[size_t(channel.target_node)], pose);
            poses.push_back(pose);
        }
    return poses;
}

class SamplerReader {
  public:
    SamplerReader(const tinygltf::Model& document, const std::string& modelName,
                  const ModelAnimation& animation)
        : document_(document), model_(modelName), animation_(animation) {}

    Sampler read(const tinygltf::AnimationSampler& source, size_t index) const {
        Sampler sampler;
        // Any other interpolation string, including an empty one, is taken as linear.
        sampler.interpolation = source.interpolation == "STEP"          ? kStep
                                : source.interpolation == "CUBICSPLINE" ? kCubicSpline
                                                                        : kLinear;
        // A failed read leaves that vector empty, but the sampler is still returned and pushed, so
        // the channels' sampler indices keep matching the glTF order.
        readTimes(source.input, index, sampler);
        readValues(source.output, index, sampler);
        return sampler;
    }

  private:
    const tinygltf::Model& document_;
    const std::string& model_;
    const ModelAnimation& animation_;

    void reportShort(size_t index, const char* what, const std::string& problem) const {
        logFormat(LogLevel::Warning, "scene",
                  "Model \"%s\": animation \"%s\" sampler %zu: %s: %s; it is not played", model_.c_str(),
                  animation_.name.c_str(), index, what, problem.c_str());
    }

    void readTimes(int input, size_t index, Sampler& sampler) const {
        const tinygltf::Accessor& accessor = document_.accessors[size_t(input)];
        // Time accessors that are not float are skipped without a line, which leaves the sampler
        // with no keys.
        if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) return;
        std::string problem;
        const uint8_t* data = packedElements(document_, input, sizeof(float), problem);
        if (!problem.empty()) return reportShort(index, "input", problem);
        if (!data) return;
        sampler.times.resize(accessor.count);
        std::memcpy(sampler.times.data(), data, accessor.count * sizeof(float));
    }

    void readValues(int output, size_t index, Sampler& sampler) const {
        const tinygltf::Accessor& accessor = document_.accessors[size_t(output)];
        // Only vec3 and vec4 outputs are read. A scalar output, as morph weights use, is logged at
        // Trace and left empty.
        const int components = accessor.type == TINYGLTF_TYPE_VEC3   ? 3
                               : accessor.type == TINYGLTF_TYPE_VEC4 ? 4
                                                                     : 0;
        if (components == 0) {
            logFormat(LogLevel::Trace, "scene", "Kapot: model \"%s\", animation \"%s\", sampler %zu",
                      model_.c_str(), animation_.name.c_str(), index);
            return;
        }
        const size_t size = componentBytes(accessor.componentType);
        if (size == 0)
            return reportShort(index, "output",
                               "component type " + std::to_string(accessor.componentType) +
                                   " is not a float");
        std::string problem;
        // An element is components times component size. For example, a short vec4 is 8 bytes and
        // a float vec3 is 12.
        const uint8_t* data = packedElements(document_, output, size * size_t(components), problem);
        if (!problem.empty()) return reportShort(index, "output", problem);
        if (!data) return;
        // Zero-filled first, so that vec3 outputs keep w = 0.
        sampler.values.assign(accessor.count, glm::vec4(0.0f));
        for (size_t i = 0; i < accessor.count; ++i)
            for (int c = 0; c < components; ++c)
                sampler.values[i][c] =
                    componentAt(data + (i * size_t(components) + size_t(c)) * size, accessor.componentType);
    }
};

std::shared_ptr<ModelAnimation> importAnimation(const tinygltf::Model& document, const std::string& modelName,
                                                const tinygltf::Animation& source) {
    auto animation = std::make_shared<ModelAnimation>();
    animation->name = source.name;
    animation->model_name = modelName;
    logDetail(LogLevel::Info, "scene", "name of animation: " + source.name);
    // The reader keeps references to the animation, whose name is already set, so its warnings
    // name it.
    const SamplerReader reader(document, modelName, *animation);
    for (size_t s = 0; s < source.samplers.size(); ++s)
        animation->samplers.push_back(reader.read(source.samplers[s], s));
    // The key range comes from sampler 0 alone. With fewer than two keys there, both times stay 0.
    if (!animation->samplers.empty() && animation->samplers[0].times.size() >= 2) {
        animation->start_time = animation->samplers[0].times.front();
        animation->end_time = animation->samplers[0].times.back();
    }
    for (size_t c = 0; c < source.channels.size(); ++c) {
        const tinygltf::AnimationChannel& from = source.channels[c];
        Channel channel;
        channel.sampler = from.sampler;
        channel.node = from.target_node;
        if (from.target_path == "translation") {
            channel.path = kTranslation;
        } else if (from.target_path == "rotation") {
            channel.path = kRotation;
        } else if (from.target_path == "scale") {
            channel.path = kScale;
        } else {
            // The channel is still pushed, unplayable, so channel positions match the glTF
            // document's.
            channel.playable_path = false;
            logFormat(
                LogLevel::Trace, "scene",
                "Boem kapot: path not supported: model \"%s\", animation \"%s\", channel %zu, path \"%s\"",
                modelName.c_str(), source.name.c_str(), c, from.target_path.c_str());
        }
        animation->channels.push_back(channel);
    }
    return animation;
}

} // namespace

// A depth-first walk with an explicit stack. Children are pushed in reverse so that the first
// child is handled first. A node missing from node_to_joint is dropped before its children are
// pushed, so its whole subtree is skipped. Only children that are joints enter `children`.
void linkJoints(const tinygltf::Model& document, Skeleton& skeleton, int node, int32_t parentJoint) {
    struct Step {
        int node;
        int32_t parent;
    };
    std::vector<Step> pending{{node, parentJoint}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const auto found = skeleton.node_to_joint.find(step.node);
        if (found == skeleton.node_to_joint.end()) continue;
        Joint& joint = skeleton.joints[size_t(found->second)];
        joint.parent = step.parent;
        // Cleared so that a second link rebuilds the list rather than appending to it.
        joint.children.clear();
        const std::vector<int>& children = document.nodes[size_t(step.node)].children;
        for (int child : children) {
            const auto childJoint = skeleton.node_to_joint.find(child);
            if (childJoint != skeleton.node_to_joint.end()) joint.children.push_back(childJoint->second);
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, found->second});
    }
}

AnimationSet importAnimations(const tinygltf::Model& document, const std::string& modelName) {
    AnimationSet set;
    // A skin wins: a skinned document gets no node poses even when it has animations. Its
    // animations are still imported below.
    if (!document.skins.empty())
        set.skeleton = importSkeleton(document, modelName);
    else if (!document.animations.empty())
        set.node_poses = importNodePoses(document);
    Animations& animations = *set.animations;
    for (const tinygltf::Animation& source : document.animations) {
        std::shared_ptr<ModelAnimation> animation = importAnimation(document, modelName, source);
        // With a repeated name, by_name and index_by_name keep the later animation, while list
        // keeps every one.
        animations.by_name[animation->name] = animation;
        animations.index_by_name[animation->name] = int32_t(animations.list.size());
        animations.list.push_back(std::move(animation));
    }
    return set;
}

void loadAnimations(Model& model) {
    AnimationSet set = importAnimations(model.gltf, model.name);
    model.skeleton = std::move(set.skeleton);
    model.animations = std::move(set.animations);
    model.node_poses = std::move(set.node_poses);
    // Every imported animation gets a by_name entry, so this is true exactly when the document has
    // at least one animation.
    model.has_animations = !model.animations->by_name.empty();
    model.animations_loaded = true;
}

} // namespace beatline
