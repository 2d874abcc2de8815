#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The glTF animations of one model as the player plays them: keyframes sampled with
// linear or step interpolation into translation, rotation and scale, either of the
// joints of a skeleton (skinning matrices for the vertex shader) or of animated nodes
// (matrices that replace the nodes' own transforms). Pure data and maths: no GL, no model.
namespace beatline::animation {

// The joint matrix block "MatricesBlock" holds at most this many mat4, 6400 bytes.
inline constexpr size_t kMaxJoints = 100;
inline constexpr size_t kJointBufferBytes = kMaxJoints * sizeof(glm::mat4);

enum Interpolation : int32_t { kLinear = 0, kStep = 1, kCubicSpline = 2 };
enum Path : int32_t { kTranslation = 0, kRotation = 1, kScale = 2 };

struct Sampler {
    std::vector<float> times;      // key times in seconds, as stored
    std::vector<glm::vec4> values; // one per key; three-component outputs have w = 0; quaternions x, y, z, w
    int32_t interpolation = kLinear;
};

struct Channel {
    int32_t path = kTranslation;
    int32_t sampler = 0; // index into the animation's samplers
    int32_t node = -1;   // glTF node index; -1 (a target without node) is never played
    // False for a target path the player cannot play ("weights" and others); such a
    // channel was reported at load and is skipped rather than played as a translation.
    bool playable_path = true;
};

// The channels whose line about why they cannot play was printed, kept by whoever plays
// them (a prepared scene's pose), so that the line comes once rather than every frame
// while the loaded animations are only read.
struct ReportedChannels {
    std::vector<const Channel*> channels; // grows only when a line is printed
};

struct ModelAnimation {
    std::string name;
    std::string model_name; // for diagnostics
    std::vector<Sampler> samplers;
    std::vector<Channel> channels;
    float start_time = 0.0f; // first and last key time of sampler 0 (seconds), both 0
    float end_time = 0.0f;   // without a sampler 0 of at least two keys
};

struct Animations {
    std::vector<std::shared_ptr<ModelAnimation>> list; // glTF order; the timeline selects by position
    std::map<std::string, std::shared_ptr<ModelAnimation>> by_name; // a later name replaces an earlier one
    std::map<std::string, int32_t> index_by_name;
};

struct Joint {
    std::string name;
    glm::mat4 local_matrix{1.0f}; // the node's "matrix" when it has exactly 16 numbers
    glm::mat4 inverse_bind_matrix{0.0f};
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // glm's constructor order is w, x, y, z
    glm::vec3 scale{1.0f};
    int32_t parent = 0; // -1 for the joint the walk starts from
    std::vector<int32_t> children;
};

struct Skeleton {
    std::string name;
    std::vector<Joint> joints; // skin order: JOINTS_0 indexes this list
    std::map<int32_t, int32_t> node_to_joint;
    std::vector<glm::mat4> joint_matrices; // the skinning matrices, one per joint
    // Working space of computeJointMatrices, kept so that a pass allocates nothing.
    std::vector<glm::mat4> world;
    std::vector<int32_t> walk;
};

// One animated node under one animation of a model without skin.
struct NodePose {
    int32_t node = 0;
    int32_t animation = 0; // index in Animations::list
    glm::mat4 local_matrix{1.0f};
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// The animation's time for a timeline position: P runs over the key range from 0 to
// 1 and repeats after that (P - floor(P)).
float timeAt(const ModelAnimation& animation, float position);

// Samples `channel`, one of the animation's own, at `time` into the three targets (only the one its path
// names changes). Every key interval that contains the time is applied in order, so at a key the later
// interval wins; no applying interval, or a sampler without the data, changes nothing. Cubic spline, unknown
// interpolation codes and unknown paths change nothing and give the start of the line that says why
// ("cubicspline not supported", "interpolation not supported", "not found"); otherwise null.
const char* sampleChannel(const ModelAnimation& animation, const Channel& channel, float time,
                          glm::vec3& translation, glm::quat& rotation, glm::vec3& scale);

// Samples every channel whose target is a joint into that joint at the animation's time
// for `position`; other channels are skipped. A channel that cannot play gets its line
// once per `reported`.
void applyToSkeleton(const ModelAnimation& animation, float position, Skeleton& skeleton,
                     ReportedChannels& reported);

// joint_matrices[k] = (world transform of joint k from joint 0's tree) x inverse bind.
// Joints outside joint 0's tree keep their local products. Allocates nothing once the
// skeleton has been through it.
void computeJointMatrices(Skeleton& skeleton);

// Samples the channels of list[animationIndex modulo N], at its time for `position`,
// into the poses of that animation whose node the channel targets. A channel that
// cannot play gets its line once per `reported`.
void applyToNodes(const Animations& animations, int32_t animationIndex, float position,
                  std::vector<NodePose>& poses, ReportedChannels& reported);

// T x R x S x local_matrix.
glm::mat4 poseMatrix(const NodePose& pose);
glm::mat4 jointLocalMatrix(const Joint& joint);

} // namespace beatline::animation
