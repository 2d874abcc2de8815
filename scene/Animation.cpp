/*
 * Samples keyframe channels (translation, rotation, scale with linear or step keys) at a position
 * wrapped into the animation's time range. The results go into skeleton joints or into node poses.
 * For skinned models, applyToSkeleton must run before computeJointMatrices: the first writes each
 * joint's translation, rotation and scale, and the second composes world matrices down the joint
 * tree and multiplies in the inverse bind matrices. applyToNodes picks one animation by index and
 * writes to the poses tagged with that index. A channel's problem is logged once, tracked by its
 * address in ReportedChannels.
 */
#include "scene/Animation.h"

#include "content/Log.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace beatline::animation {

namespace {

// A null message means there is nothing to report. The channel index comes from pointer
// arithmetic, so `channel` must be an element of `animation.channels`.
void reportOnce(const ModelAnimation& animation, const Channel& channel, const char* message,
                ReportedChannels& reported) {
    if (!message ||
        std::find(reported.channels.begin(), reported.channels.end(), &channel) != reported.channels.end())
        return;
    reported.channels.push_back(&channel);
    const size_t index = size_t(&channel - animation.channels.data());
    logFormat(LogLevel::Trace, "scene", "%s: model \"%s\", animation \"%s\", channel %zu", message,
              animation.model_name.c_str(), animation.name.c_str(), index);
}

glm::quat quatOf(const glm::vec4& v) {
    // The vec4 holds x, y, z, w, and glm's quat constructor takes w first.
    return glm::quat(v.w, v.x, v.y, v.z);
}

glm::quat interpolateRotation(const glm::vec4& from, const glm::vec4& to, float u) {
    const glm::quat q = glm::slerp(quatOf(from), quatOf(to), u); // takes the shorter arc
    const float length = glm::length(q);
    // Written as a negated comparison so that a NaN length also falls back to the identity
    // rotation instead of being divided by.
    if (!(length > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

} // namespace

float timeAt(const ModelAnimation& animation, float position) {
    // Only the fractional part counts, so 1.25 and -0.75 both become 0.25, and 1.0 becomes the
    // start. With a start of 2 and an end of 6, 0.25 maps to 0.25 * 4 + 2 = 3.
    return (position - std::floor(position)) * (animation.end_time - animation.start_time) +
           animation.start_time;
}

// Returns null when there is nothing to report. The outputs are left untouched when the sampler
// index is invalid or the time falls outside every interval.
const char* sampleChannel(const ModelAnimation& animation, const Channel& channel, float time,
                          glm::vec3& translation, glm::quat& rotation, glm::vec3& scale) {
    if (!channel.playable_path) return nullptr;
    if (channel.sampler < 0 || size_t(channel.sampler) >= animation.samplers.size()) return nullptr;
    const Sampler& sampler = animation.samplers[size_t(channel.sampler)];
    const std::vector<float>& times = sampler.times;
    const std::vector<glm::vec4>& values = sampler.values;
    // The loop does not stop at a match. A time equal to a shared key matches two intervals, and
    // the later one writes last. The `i + 1 <` form also keeps an empty times list from
    // underflowing.
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const float t0 = times[i];
        const float t1 = times[i + 1];
        if (!(t0 <= time && time <= t1)) continue;
        if (i + 1 >= values.size()) return nullptr; // later intervals lack their values as well
        const glm::vec4& a = values[i];
        const glm::vec4& b = values[i + 1];
        switch (sampler.interpolation) {
        case kLinear: {
            // Two keys at the same time: the later one, as if the interval had ended.
            const float u = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
            switch (channel.path) {
            case kTranslation:
                // The mix is taken on all four components and only x, y and z are kept.
                translation = glm::vec3((1.0f - u) * a + u * b);
                break;
            case kRotation:
                rotation = interpolateRotation(a, b, u);
                break;
            case kScale:
                scale = glm::vec3((1.0f - u) * a + u * b);
                break;
            default:
                return "not found";
            }
            break;
        }
        case kStep:
            switch (channel.path) {
            case kTranslation:
                translation = glm::vec3(a);
                break;
            case kRotation:
                rotation = quatOf(a);
                break;
            case kScale:
                scale = glm::vec3(a);
                break;
            default:
                return "not found";
            }
            break;
        // Returns before writing anything, so the outputs keep their earlier values.
        case kCubicSpline:
            return "cubicspline not supported";
        default:
            return "interpolation not supported";
        }
    }
    return nullptr;
}

void applyToSkeleton(const ModelAnimation& animation, float position, Skeleton& skeleton,
                     ReportedChannels& reported) {
    const float time = timeAt(animation, position);
    for (const Channel& channel : animation.channels) {
        // A channel whose node is not a joint of this skeleton is skipped without any report.
        const auto found = skeleton.node_to_joint.find(channel.node);
        if (found == skeleton.node_to_joint.end()) continue;
        Joint& joint = skeleton.joints[size_t(found->second)];
        reportOnce(animation, channel,
                   sampleChannel(animation, channel, time, joint.translation, joint.rotation, joint.scale),
                   reported);
    }
}

glm::mat4 jointLocalMatrix(const Joint& joint) {
    // The sampled translation, rotation and scale are applied on top of the joint's stored local
    // matrix.
    return glm::translate(glm::mat4(1.0f), joint.translation) * glm::mat4_cast(joint.rotation) *
           glm::scale(glm::mat4(1.0f), joint.scale) * joint.local_matrix;
}

glm::mat4 poseMatrix(const NodePose& pose) {
    return glm::translate(glm::mat4(1.0f), pose.translation) * glm::mat4_cast(pose.rotation) *
           glm::scale(glm::mat4(1.0f), pose.scale) * pose.local_matrix;
}

// `world` first holds local matrices. The walk makes them world matrices in place, which needs
// each parent finished before its child; that holds because children are pushed only after their
// parent has been popped and composed. Joints not reached from joint 0 keep their local matrix.
void computeJointMatrices(Skeleton& skeleton) {
    const size_t count = skeleton.joints.size();
    skeleton.world.resize(count);
    skeleton.joint_matrices.resize(count);
    for (size_t k = 0; k < count; ++k)
        skeleton.world[k] = jointLocalMatrix(skeleton.joints[k]);
    if (count != 0) {
        // Depth first from joint 0, children in order; the joint tree comes from the
        // node forest, so every joint is met at most once.
        skeleton.walk.clear();
        skeleton.walk.push_back(0);
        size_t visits = 0; // bounds the walk should the children have been linked into a cycle
        while (!skeleton.walk.empty() && visits++ < count) {
            const int32_t r = skeleton.walk.back();
            skeleton.walk.pop_back();
            const Joint& joint = skeleton.joints[size_t(r)];
            if (joint.parent != -1 && size_t(joint.parent) < count)
                skeleton.world[size_t(r)] = skeleton.world[size_t(joint.parent)] * skeleton.world[size_t(r)];
            // Pushing in reverse makes the stack pop the children in their listed order.
            for (auto child = joint.children.rbegin(); child != joint.children.rend(); ++child)
                if (*child >= 0 && size_t(*child) < count) skeleton.walk.push_back(*child);
        }
    }
    for (size_t k = 0; k < count; ++k)
        skeleton.joint_matrices[k] = skeleton.world[k] * skeleton.joints[k].inverse_bind_matrix;
}

void applyToNodes(const Animations& animations, int32_t animationIndex, float position,
                  std::vector<NodePose>& poses, ReportedChannels& reported) {
    if (animations.list.empty()) return;
    const uint64_t n = animations.list.size();
    // The index wraps over the list: index 4 with 3 animations samples animation 1. Poses are
    // still matched against the unwrapped index.
    const ModelAnimation& animation = *animations.list[size_t(uint64_t(int64_t(animationIndex)) % n)];
    const float time = timeAt(animation, position);
    for (NodePose& pose : poses) {
        if (pose.animation != animationIndex) continue;
        // Every channel aimed at the pose's node is sampled, so its translation, rotation and
        // scale channels all apply.
        for (const Channel& channel : animation.channels)
            if (channel.node == pose.node)
                reportOnce(
                    animation, channel,
                    sampleChannel(animation, channel, time, pose.translation, pose.rotation, pose.scale),
                    reported);
    }
}

} // namespace beatline::animation
