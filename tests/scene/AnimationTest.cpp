/*
 * Tests the animation code at three levels: sampling one channel's keys at a given time, playing a
 * model's animations into a ModelPose chosen by a mask or an index, and importing glTF animations
 * and skins into a Model. Helpers build small clips and node-animated models by hand, and append
 * packed float accessors to a tinygltf document so that damaged data can be made on purpose. The
 * expected joint matrices are recomputed independently by walking the document's node tree.
 * Reports about unplayable channels and bad data are collected with LogCapture and compared line
 * by line.
 */
#include "scene/Animation.h"
#include "scene/AnimationImport.h"
#include "scene/AnimationPlayback.h"
#include "scene/Model.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace beatline;
using namespace beatline::animation;

namespace {

// Half of the square root of two. It is both the z and the w of a quarter turn about z, since sin
// 45° = cos 45°.
constexpr float kHalfSqrt2 = 0.70710678f;

void expectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-4f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "m[" << c << "][" << r << "]";
}

// One animation of one channel on `node`, its sampler holding the given keys.
std::shared_ptr<ModelAnimation> clip(std::vector<float> times, std::vector<glm::vec4> values,
                                     int32_t interpolation = kLinear, int32_t path = kTranslation,
                                     int32_t node = 0) {
    auto animation = std::make_shared<ModelAnimation>();
    animation->name = "clip";
    animation->model_name = "test.glb";
    // The start and end times are only set from two or more keys; with one key they keep their
    // defaults.
    if (times.size() >= 2) {
        animation->start_time = times.front();
        animation->end_time = times.back();
    }
    animation->samplers.push_back({std::move(times), std::move(values), interpolation});
    // The one channel plays sampler 0 on node `node` along `path`.
    animation->channels.push_back({path, 0, node});
    return animation;
}

glm::vec3 translationAt(ModelAnimation& animation, float position) {
    // The outputs start at rest (zero translation, identity rotation, unit scale), so a channel
    // that writes nothing returns zero. The position is turned into a time by timeAt first.
    glm::vec3 translation(0.0f), scale(1.0f);
    glm::quat rotation(1, 0, 0, 0);
    sampleChannel(animation, animation.channels[0], timeAt(animation, position), translation, rotation,
                  scale);
    return translation;
}

// A model without skin whose animation a moves node a to (a + 1, 0, 0) and nothing else.
Model nodeAnimatedModel(size_t animationCount) {
    Model model;
    model.has_animations = true;
    for (size_t a = 0; a < animationCount; ++a) {
        const float x = float(a + 1);
        // Both keys hold x, so the node sits at (x, 0, 0) at any time in the clip.
        model.animations->list.push_back(
            clip({0, 1}, {{x, 0, 0, 0}, {x, 0, 0, 0}}, kLinear, kTranslation, int32_t(a)));
        // One NodePose per animation, pairing node a with animation a, which bit a of a
        // playAnimation mask selects.
        NodePose pose;
        pose.node = int32_t(a);
        pose.animation = int32_t(a);
        model.node_poses.push_back(pose);
    }
    // The node list gets one entry per animation so that every pose's node index exists.
    model.gltf.nodes.resize(animationCount);
    return model;
}

// The indices of the nodes whose animated flag is set, in ascending order.
std::vector<int> animatedNodes(const ModelPose& pose) {
    std::vector<int> nodes;
    for (size_t n = 0; n < pose.animated_nodes.size(); ++n)
        if (pose.animated_nodes[n]) nodes.push_back(int(n));
    return nodes;
}

// The model of a test file, parsed and given its animation state without GL.
std::unique_ptr<Model> animatedModel(const std::string& relative, std::string* printed = nullptr) {
    auto model = std::make_unique<Model>();
    const test::LogCapture log;
    model->loadFromFile(relative, SideFiles(test::testdata("gltf")));
    // On a failed parse, the model's parse errors are printed with the file name.
    EXPECT_TRUE(model->parsed) << relative << ": " << model->parse_errors;
    loadAnimations(*model);
    // The text printed while loading, stdout first, then stderr.
    if (printed) *printed = log.stdoutText() + log.stderrText();
    return model;
}

// Appends `values` as a packed float accessor of `type` with its own buffer view.
int addAccessor(tinygltf::Model& document, const std::vector<float>& values, int type, size_t count) {
    // All accessors share buffer 0. Each call appends its floats at the end, behind a view
    // covering exactly them. Example: times {0, 1} take bytes 0 to 7, then six VEC3 floats take
    // bytes 8 to 31, so views never overlap.
    if (document.buffers.empty()) document.buffers.emplace_back();
    std::vector<unsigned char>& data = document.buffers[0].data;
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = values.size() * sizeof(float);
    data.resize(data.size() + view.byteLength);
    std::memcpy(data.data() + view.byteOffset, values.data(), view.byteLength);
    document.bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = int(document.bufferViews.size() - 1);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    // The count is passed separately from values.size(), so a VEC3 accessor can have a third as
    // many elements as it has floats.
    accessor.count = count;
    document.accessors.push_back(accessor);
    return int(document.accessors.size() - 1);
}

// A document of three nodes with one animation: node 0 moved by a sampler of times
// `times` (VEC3 values `values`), and a channel per extra path on node 1.
tinygltf::Model documentWithAnimation(const std::vector<float>& times, const std::vector<float>& values) {
    tinygltf::Model document;
    document.nodes.resize(3);
    tinygltf::Animation animation;
    animation.name = "made";
    tinygltf::AnimationSampler sampler;
    sampler.input = addAccessor(document, times, TINYGLTF_TYPE_SCALAR, times.size());
    // Three floats make one VEC3 key: six values give two keys.
    sampler.output = addAccessor(document, values, TINYGLTF_TYPE_VEC3, values.size() / 3);
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = 0;
    channel.target_node = 0;
    channel.target_path = "translation";
    animation.channels.push_back(channel);
    document.animations.push_back(animation);
    return document;
}

// What a test computes on its own: T x R x S of a glTF node, or its matrix.
glm::mat4 ownNodeMatrix(const tinygltf::Node& node) {
    glm::mat4 m(1.0f);
    // A full 16-element matrix takes precedence over TRS. It is column-major, so element i goes to
    // column i / 4, row i % 4, and elements 12 to 14 are the translation.
    if (node.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i)
            m[i / 4][i % 4] = float(node.matrix[size_t(i)]);
        return m;
    }
    // Translation, then rotation, then scale are multiplied on the right, so a point is scaled
    // first and translated last.
    if (node.translation.size() == 3)
        m = glm::translate(m, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    if (node.rotation.size() == 4)
        m *= glm::mat4_cast(glm::quat(float(node.rotation[3]), float(node.rotation[0]),
                                      float(node.rotation[1]), float(node.rotation[2])));
    if (node.scale.size() == 3) m = glm::scale(m, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
    return m;
}

// Element `index` of a float accessor with `components` per element, read by hand.
std::vector<float> keyOf(const tinygltf::Model& document, int accessor, size_t index, size_t components) {
    const tinygltf::Accessor& a = document.accessors[size_t(accessor)];
    const tinygltf::BufferView& view = document.bufferViews[size_t(a.bufferView)];
    // The address is the buffer start plus the view and accessor offsets, plus whole elements of
    // 4-byte floats. Example: element 3 of a VEC3 accessor starts 36 bytes in. No stride is taken
    // into account.
    const unsigned char* at = document.buffers[size_t(view.buffer)].data.data() + view.byteOffset +
                              a.byteOffset + index * components * sizeof(float);
    std::vector<float> values(components);
    std::memcpy(values.data(), at, components * sizeof(float));
    return values;
}

// Sets every animated node of `document` to key `key` of animation 0 (linear keys,
// so the sampled value at that key's time is the key itself).
void poseAtKey(tinygltf::Model& document, size_t key) {
    for (const tinygltf::AnimationChannel& channel : document.animations[0].channels) {
        const tinygltf::AnimationSampler& sampler = document.animations[0].samplers[size_t(channel.sampler)];
        tinygltf::Node& node = document.nodes[size_t(channel.target_node)];
        const bool rotation = channel.target_path == "rotation";
        // A rotation key has four floats and the other paths have three; any path that is neither
        // rotation nor translation is written to the scale.
        const std::vector<float> v = keyOf(document, sampler.output, key, rotation ? 4 : 3);
        std::vector<double>& target = rotation                               ? node.rotation
                                      : channel.target_path == "translation" ? node.translation
                                                                             : node.scale;
        target.assign(v.begin(), v.end());
        // Clearing the matrix makes ownNodeMatrix use the TRS just written instead of a stored
        // matrix.
        node.matrix.clear();
    }
}

// The skinning matrix of every joint, walking the document's node tree from the skin's
// first joint: world(joint) x inverse bind matrix.
std::vector<glm::mat4> ownJointMatrices(const tinygltf::Model& document) {
    const tinygltf::Skin& skin = document.skins[0];
    // Nodes the walk never reaches keep the identity.
    std::vector<glm::mat4> world(document.nodes.size(), glm::mat4(1.0f));
    // Depth-first with an explicit stack, starting from the skin's first joint with an identity
    // parent, so transforms of any nodes above that joint are not included.
    std::vector<std::pair<int, glm::mat4>> pending{{skin.joints[0], glm::mat4(1.0f)}};
    while (!pending.empty()) {
        auto [node, parent] = pending.back();
        pending.pop_back();
        // A node's world matrix is its parent's world matrix times its own local matrix; parents
        // are always written before their children are pushed.
        world[size_t(node)] = parent * ownNodeMatrix(document.nodes[size_t(node)]);
        for (int child : document.nodes[size_t(node)].children)
            pending.push_back({child, world[size_t(node)]});
    }
    std::vector<glm::mat4> joints;
    for (size_t k = 0; k < skin.joints.size(); ++k) {
        const std::vector<float> ibm = keyOf(document, skin.inverseBindMatrices, k, 16);
        // make_mat4 reads the 16 floats column-major, as glTF stores them.
        joints.push_back(world[size_t(skin.joints[k])] * glm::make_mat4(ibm.data()));
    }
    return joints;
}

TEST(AnimationSampling, LinearTranslationOverTheWholeKeyRangeRepeating) {
    auto animation = clip({0, 1, 2}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}});
    struct Case {
        float position;
        float time;
        glm::vec3 expected;
    };
    // Position is a fraction of the key range 0 to 2 and wraps: 1.25 becomes 0.25, which is time
    // 0.5; 1.0 becomes time 0; -0.25 becomes 0.75, which is time 1.5. Time 1.5 lies halfway
    // between (10, 0, 0) and (10, 10, 0), giving (10, 5, 0).
    const Case cases[] = {
        {0.25f, 0.5f, {5, 0, 0}},  {0.5f, 1.0f, {10, 0, 0}}, {1.25f, 0.5f, {5, 0, 0}},
        {0.75f, 1.5f, {10, 5, 0}}, {1.0f, 0.0f, {0, 0, 0}},  {-0.25f, 1.5f, {10, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_FLOAT_EQ(timeAt(*animation, c.position), c.time);
        expectVecNear(translationAt(*animation, c.position), c.expected);
    }
}

TEST(AnimationSampling, StepKeepsTheKeyAndTheLaterIntervalWinsAtAKey) {
    auto animation = clip({0, 1, 2}, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}, kStep);
    // Position 0.25 is time 0.5, where a step holds key 0 until time 1.
    expectVecNear(translationAt(*animation, 0.25f), {1, 0, 0});
    expectVecNear(translationAt(*animation, 0.5f), {2, 0, 0}); // time 1: the middle key
    // Position 0.99 is time 1.98, still inside the interval that starts at key 1.
    expectVecNear(translationAt(*animation, 0.99f), {2, 0, 0});

    // Without values for both keys of the interval, or with a single key, nothing changes.
    auto missing = clip({0, 1, 2}, {{1, 0, 0, 0}, {2, 0, 0, 0}});
    glm::vec3 untouched(7, 7, 7);
    glm::quat rotation(1, 0, 0, 0);
    glm::vec3 scale(1);
    // Time 1.5 falls in the interval from key 1 to key 2, and key 2 has no value.
    sampleChannel(*missing, missing->channels[0], 1.5f, untouched, rotation, scale);
    expectVecNear(untouched, {7, 7, 7});
    auto single = clip({0}, {{4, 0, 0, 0}});
    // A single key gives an empty key range, and the translation is left as it was.
    sampleChannel(*single, single->channels[0], 0.0f, untouched, rotation, scale);
    expectVecNear(untouched, {7, 7, 7});
}

TEST(AnimationSampling, RotationSlerpsAlongTheShorterArcAndIsNormalised) {
    struct Case {
        const char* what;
        glm::vec4 from, to;
        float u;
        glm::vec4 expected; // x, y, z, w (either sign)
    };
    // s and c are the sine and cosine of 22.5°, half of 45°, so (0, 0, s, c) is a 45° turn about
    // z: halfway to a quarter turn.
    const float s = std::sin(glm::radians(22.5f)), c = std::cos(glm::radians(22.5f));
    const Case cases[] = {
        {"half way to a half turn", {0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f, {0, 0, kHalfSqrt2, kHalfSqrt2}},
        {"the negated quaternion of a quarter turn",
         {0, 0, 0, 1},
         {0, 0, -kHalfSqrt2, -kHalfSqrt2},
         0.5f,
         {0, 0, s, c}},
        {"unnormalised keys", {0, 0, 0, 2}, {0, 0, 2, 0}, 0.5f, {0, 0, kHalfSqrt2, kHalfSqrt2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto animation = clip({0, 1}, {k.from, k.to}, kLinear, kRotation);
        glm::vec3 translation(0), scale(1);
        glm::quat rotation(1, 0, 0, 0);
        sampleChannel(*animation, animation->channels[0], k.u, translation, rotation, scale);
        // q and -q are the same rotation, so the result is flipped to a non-negative w before
        // comparing.
        const float sign = rotation.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * rotation.x, k.expected.x, 1e-5f);
        EXPECT_NEAR(sign * rotation.y, k.expected.y, 1e-5f);
        EXPECT_NEAR(sign * rotation.z, k.expected.z, 1e-5f);
        EXPECT_NEAR(sign * rotation.w, k.expected.w, 1e-5f);
    }
    // Keys of zero length give no direction to turn to: the identity.
    auto zero = clip({0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}}, kLinear, kRotation);
    glm::vec3 translation(0), scale(1);
    // The rotation starts away from the identity, so the check shows it was set to the identity,
    // not just left alone.
    glm::quat rotation(0, 1, 0, 0);
    sampleChannel(*zero, zero->channels[0], 0.5f, translation, rotation, scale);
    EXPECT_EQ(rotation, glm::quat(1, 0, 0, 0));
}

TEST(AnimationSampling, UnplayableChannelsChangeNothingAndSayWhyOncePerChannel) {
    struct Case {
        int32_t interpolation;
        int32_t path;
        const char* line;
    };
    // Cubic spline, an unknown interpolation value 5, and path values 3 and -1 each give their own
    // line, naming the model, the animation and the channel.
    const Case cases[] = {
        {kCubicSpline, kTranslation,
         "cubicspline not supported: model \"test.glb\", animation \"clip\", channel 0"},
        {5, kScale, "interpolation not supported: model \"test.glb\", animation \"clip\", channel 0"},
        {kLinear, 3, "not found: model \"test.glb\", animation \"clip\", channel 0"},
        {kStep, -1, "not found: model \"test.glb\", animation \"clip\", channel 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Animations animations;
        animations.list.push_back(clip({0, 1}, {{1, 1, 1, 1}, {2, 2, 2, 2}}, c.interpolation, c.path));
        std::vector<NodePose> poses(1);
        ReportedChannels reported;
        const test::LogCapture log;
        // Three passes share one ReportedChannels, yet the line appears once: the set remembers
        // the channels already reported.
        for (int pass = 0; pass < 3; ++pass)
            applyToNodes(animations, 0, 0.5f, poses, reported);
        EXPECT_EQ(log.stderrText(), std::string(c.line) + "\n");
        // An unplayable channel leaves the pose at its defaults of zero translation and unit
        // scale.
        expectVecNear(poses[0].translation, {0, 0, 0});
        expectVecNear(poses[0].scale, {1, 1, 1});

        ReportedChannels anotherShow; // each player of the animations says it once
        applyToNodes(animations, 0, 0.5f, poses, anotherShow);
        EXPECT_EQ(log.stderrText(), std::string(c.line) + "\n" + c.line + "\n");
    }
}

TEST(AnimationPlayback, NodeAnimationPlaysTheAnimationsOfTheBitMask) {
    struct Case {
        int32_t mask;
        std::vector<int> animated;
    };
    // Mask bits choose the animations: 5 is 0b101, giving nodes 0 and 2; 8 asks for a fourth
    // animation, which does not exist, so nothing plays; -1 and INT32_MIN are negative and also
    // play nothing.
    const Case cases[] = {{5, {0, 2}}, {8, {}}, {7, {0, 1, 2}}, {2, {1}}, {0, {}}, {-1, {}}, {INT32_MIN, {}}};
    Model model = nodeAnimatedModel(3);
    ModelPose pose = restPose(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        playAnimation(model, pose, 7, 0.5f); // all three, so every case starts from set flags
        playAnimation(model, pose, c.mask, 0.5f);
        EXPECT_EQ(animatedNodes(pose), c.animated);
        // Each animated node n must sit at (n + 1, 0, 0), where its clip puts it.
        for (int node : c.animated)
            expectMatrixNear(pose.node_matrices[size_t(node)],
                             glm::translate(glm::mat4(1.0f), glm::vec3(float(node + 1), 0, 0)));
    }
}

TEST(AnimationPlayback, FromThirtyTwoAnimationsOnTheMaskRangeWrapsAndNothingPlays) {
    Model thirtyOne = nodeAnimatedModel(31);
    ModelPose pose = restPose(thirtyOne);
    // INT32_MAX sets bits 0 to 30, which select all 31 animations; 1 << 30 selects only the last
    // one.
    playAnimation(thirtyOne, pose, INT32_MAX, 0.0f);
    EXPECT_EQ(animatedNodes(pose).size(), 31u);
    playAnimation(thirtyOne, pose, 1 << 30, 0.0f);
    EXPECT_EQ(animatedNodes(pose), std::vector<int>{30});

    Model thirtyTwo = nodeAnimatedModel(32);
    pose = restPose(thirtyTwo);
    // With 32 animations, none of these masks animates any node.
    for (int32_t mask : {1, 5, INT32_MAX}) {
        playAnimation(thirtyTwo, pose, mask, 0.0f);
        EXPECT_TRUE(animatedNodes(pose).empty()) << mask;
    }
}

TEST(AnimationPlayback, ASkeletonPlaysOneAnimationChosenModuloTheirCount) {
    Model model;
    model.has_animations = true;
    model.skeleton = std::make_shared<Skeleton>();
    Joint root;
    root.parent = -1;
    // With an identity inverse bind matrix, a joint's matrix is just its animated transform, so it
    // can be compared with a plain translation.
    root.inverse_bind_matrix = glm::mat4(1.0f);
    model.skeleton->joints = {root};
    // Node 4 is mapped to joint 0, so the clips' channels on node 4 move the root joint.
    model.skeleton->node_to_joint[4] = 0;
    for (float x : {1.0f, 2.0f})
        model.animations->list.push_back(
            clip({0, 1}, {{x, 0, 0, 0}, {x, 0, 0, 0}}, kLinear, kTranslation, 4));
    struct Case {
        int32_t index;
        float x;
    };
    ModelPose pose = restPose(model);
    // Exactly one of the two clips plays, chosen by the index modulo 2: 3 and -1 pick clip 1 (x =
    // 2), while 0, 2 and INT32_MIN pick clip 0 (x = 1).
    for (const Case& c : {Case{3, 2}, Case{-1, 2}, Case{0, 1}, Case{2, 1}, Case{INT32_MIN, 1}}) {
        playAnimation(model, pose, c.index, 0.5f);
        expectMatrixNear(pose.skeleton.joint_matrices.at(0), glm::translate(glm::mat4(1.0f), {c.x, 0, 0}));
    }
    EXPECT_TRUE(animatedNodes(pose).empty()); // never node animation with a skeleton
    EXPECT_TRUE(model.skeleton->joint_matrices.empty()) << "the model stays at rest";
}

TEST(AnimationImport, FoxHasItsSkeletonAndThreeAnimationsByNameAndIndex) {
    std::string printed;
    const auto fox = animatedModel("Fox/glTF-Binary/Fox.glb", &printed);
    ASSERT_TRUE(fox->skeleton);
    EXPECT_EQ(fox->skeleton->joints.size(), 24u);
    EXPECT_EQ(fox->skeleton->joint_matrices.size(), 24u);
    EXPECT_EQ(fox->skeleton->joints[0].parent, -1);
    EXPECT_EQ(fox->skeleton->joints[0].name, "_rootJoint");
    // Loading prints the skeleton's name, which is empty here, and then each animation's name in
    // document order.
    EXPECT_EQ(printed, "name of skeleton: \nname of animation: Survey\nname of animation: Walk\n"
                       "name of animation: Run\n");
    EXPECT_TRUE(fox->has_animations);
    // A skinned model is animated through its skeleton, so it gets no per-node poses.
    EXPECT_TRUE(fox->node_poses.empty());
    const Animations& animations = *fox->animations;
    ASSERT_EQ(animations.list.size(), 3u);
    const char* names[] = {"Survey", "Walk", "Run"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(animations.index_by_name.at(names[i]), i);
        EXPECT_EQ(animations.by_name.at(names[i]), animations.list[size_t(i)]);
        EXPECT_EQ(animations.list[size_t(i)]->channels.size(), 21u);
        EXPECT_LT(animations.list[size_t(i)]->start_time, animations.list[size_t(i)]->end_time);
    }
    const ModelPose rest = restPose(*fox);
    // The rest pose has one matrix per document node, and no node is flagged as animated.
    EXPECT_EQ(rest.animated_nodes, std::vector<bool>(fox->gltf.nodes.size(), false));
    EXPECT_EQ(rest.node_matrices.size(), fox->gltf.nodes.size());
}

TEST(AnimationImport, JointMatricesMatchTheNodeTreePosedAtAKey) {
    struct Case {
        const char* file;
        size_t key;
    };
    for (const Case& c :
         {Case{"SimpleSkin/glTF-Embedded/SimpleSkin.gltf", 3},
          Case{"RiggedSimple/glTF-Binary/RiggedSimple.glb", 20}, Case{"Fox/glTF-Binary/Fox.glb", 5}}) {
        SCOPED_TRACE(c.file);
        const auto model = animatedModel(c.file);
        ASSERT_TRUE(model->skeleton);
        ModelAnimation& animation = *model->animations->list[0];
        // The key's time is read straight from the document's first sampler input. It is then
        // turned into a position within the animation's range; for example, a key at 0.5 in a
        // range from 0 to 2 gives 0.25.
        const float keyTime = keyOf(model->gltf, model->gltf.animations[0].samplers[0].input, c.key, 1)[0];
        const float position = (keyTime - animation.start_time) / (animation.end_time - animation.start_time);

        ModelPose pose = restPose(*model);
        playAnimation(*model, pose, 0, position);
        // A copy of the document is set to the same key by hand and walked independently; the
        // tolerance of 2e-3 allows for float error along long joint chains.
        tinygltf::Model posed = model->gltf;
        poseAtKey(posed, c.key);
        const std::vector<glm::mat4> expected = ownJointMatrices(posed);
        ASSERT_EQ(pose.skeleton.joint_matrices.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            expectMatrixNear(pose.skeleton.joint_matrices[k], expected[k], 2e-3f);
        }
    }
}

TEST(AnimationImport, NodeAnimatedModelsGetOnePosePerNodeAndAnimation) {
    const auto triangle = animatedModel("AnimatedTriangle/glTF-Embedded/AnimatedTriangle.gltf");
    EXPECT_FALSE(triangle->skeleton);
    ASSERT_EQ(triangle->node_poses.size(), 1u);
    ModelPose trianglePose = restPose(*triangle);
    playAnimation(*triangle, trianglePose, 1, 0.25f); // keys every quarter turn over one second
    EXPECT_EQ(animatedNodes(trianglePose), std::vector<int>{0});
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0).
    expectVecNear(glm::vec3(trianglePose.node_matrices[0] * glm::vec4(1, 0, 0, 1)), {0, 1, 0});

    const auto box = animatedModel("BoxAnimated/glTF-Binary/BoxAnimated.glb");
    ASSERT_EQ(box->node_poses.size(), 2u);
    EXPECT_EQ(box->node_poses[0].node, 2); // channel order: rotation of node 2, translation of node 0
    EXPECT_EQ(box->node_poses[1].node, 0);
    // The key range is sampler 0's, the rotation's, 1.25 s to 2.5 s: from no turn to a
    // half turn about x. The translation holds (0, 2.52, 0) over that range.
    struct Key {
        float position;
        glm::vec3 up; // where the rotation takes (0, 1, 0)
    };
    ModelPose boxPose = restPose(*box);
    // 0.999999 is used instead of 1.0 because a position of 1.0 wraps to the start of the range.
    for (const Key& key : {Key{0.0f, {0, 1, 0}}, Key{0.5f, {0, 0, 1}}, Key{0.999999f, {0, -1, 0}}}) {
        SCOPED_TRACE(key.position);
        playAnimation(*box, boxPose, 1, key.position);
        EXPECT_EQ(animatedNodes(boxPose), (std::vector<int>{0, 2}));
        // w = 0 makes this a direction, so only the node's rotation moves it.
        expectVecNear(glm::vec3(boxPose.node_matrices[2] * glm::vec4(0, 1, 0, 0)), key.up, 1e-3f);
        // Column 3 of the node matrix is its translation.
        expectVecNear(glm::vec3(boxPose.node_matrices[0][3]), {0, 2.52f, 0});
    }
    // Mask 0 selects no animation and clears every animated flag.
    playAnimation(*box, boxPose, 0, 0.5f);
    EXPECT_TRUE(animatedNodes(boxPose).empty());
}

TEST(AnimationImport, TheMilkTrucksWheelsTurnUnderTheirMask) {
    const auto truck = animatedModel("CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb");
    ASSERT_EQ(truck->animations->list.size(), 1u);
    EXPECT_EQ(truck->animations->list[0]->name, "Wheels");
    ModelPose pose = restPose(*truck);
    playAnimation(*truck, pose, 1, 0.0f);
    const std::vector<int> wheels = animatedNodes(pose);
    // The one animation moves exactly two nodes, the wheels, and their matrices change between
    // positions 0 and 0.25.
    ASSERT_EQ(wheels.size(), 2u);
    const glm::mat4 start = pose.node_matrices[size_t(wheels[0])];
    playAnimation(*truck, pose, 1, 0.25f);
    EXPECT_NE(pose.node_matrices[size_t(wheels[0])], start);
    playAnimation(*truck, pose, 2, 0.25f); // no second animation: nothing plays
    EXPECT_TRUE(animatedNodes(pose).empty());
}

TEST(AnimationImport, CubicSplineIsReportedOnceWhenItIsPlayed) {
    const auto model = animatedModel("InterpolationTest/glTF-Binary/InterpolationTest.glb");
    ASSERT_EQ(model->animations->list.size(), 9u);
    EXPECT_EQ(model->animations->list[2]->samplers[0].interpolation, kCubicSpline);
    ModelPose pose = restPose(*model);
    const test::LogCapture log;
    // Mask 0b11 plays animations 0 and 1, and neither one gives a report.
    playAnimation(*model, pose, 0b11, 0.5f); // step and linear scale: nothing to say
    EXPECT_TRUE(log.empty());
    // 0b111 adds animation 2, the cubic spline. Two passes still produce the single line that
    // follows.
    for (int pass = 0; pass < 2; ++pass)
        playAnimation(*model, pose, 0b111, 0.5f);
    EXPECT_EQ(log.stderrText(), "cubicspline not supported: model \"InterpolationTest/glTF-Binary/"
                                "InterpolationTest.glb\", animation \"CubicSpline Scale\", channel 0\n");
    EXPECT_EQ(animatedNodes(pose), (std::vector<int>{0, 3, 4})); // the cubic one keeps its node's pose
}

TEST(AnimationImport, SamplerDataThatIsMissingOrOutsideItsBufferContributesNothing) {
    // A sampler 0 of one key: the key range is empty, so only keys at time 0 apply.
    tinygltf::Model single = documentWithAnimation({0.5f}, {1, 2, 3});
    tinygltf::AnimationSampler second;
    second.input = addAccessor(single, {0, 1}, TINYGLTF_TYPE_SCALAR, 2);
    second.output = addAccessor(single, {1, 1, 1, 9, 9, 9}, TINYGLTF_TYPE_VEC3, 2);
    single.animations[0].samplers.push_back(second);
    tinygltf::AnimationChannel onNode1;
    onNode1.sampler = 1;
    onNode1.target_node = 1;
    onNode1.target_path = "scale";
    single.animations[0].channels.push_back(onNode1);
    {
        const test::LogCapture log;
        AnimationSet set = importAnimations(single, "m.glb");
        const ModelAnimation& animation = *set.animations->list[0];
        // With one key, the key range stays from 0 to 0, and the times are kept as read, so 0.5
        // remains.
        EXPECT_EQ(animation.start_time, 0.0f);
        EXPECT_EQ(animation.end_time, 0.0f);
        EXPECT_EQ(animation.samplers[0].times, std::vector<float>{0.5f});
        EXPECT_EQ(log.stdoutText(), "name of animation: made\n");
        ASSERT_EQ(set.node_poses.size(), 2u);
        ReportedChannels reported;
        // The second sampler's scale channel on node 1 is played at position 0.7, even though the
        // range is empty.
        applyToNodes(*set.animations, 0, 0.7f, set.node_poses, reported);
        expectVecNear(set.node_poses[1].scale, {1, 1, 1});
        // The scale is overwritten so the second apply must write key 0 again instead of leaving a
        // stale value.
        set.node_poses[1].scale = glm::vec3(5);
        applyToNodes(*set.animations, 0, 0.7f, set.node_poses, reported);
        expectVecNear(set.node_poses[1].scale, {1, 1, 1}); // key 0 of the second sampler, whatever P
    }

    struct Case {
        const char* what;
        void (*damage)(tinygltf::Model&);
        const char* line; // the start of the one line, on stdout
        bool times, values;
    };
    // Each case damages one accessor or view of a fresh document and states whether times and
    // values survive. Data that fails a check is dropped: 1000000 floats do not fit in an 8-byte
    // view, and a stride of 4 cannot fit 12-byte VEC3 elements. Integer times are dropped without
    // any warning.
    const Case cases[] = {
        {"input count beyond its view", [](tinygltf::Model& d) { d.accessors[0].count = 1000000; },
         "Model \"m.glb\": animation \"made\" sampler 0: input: accessor 0: 1000000 elements", false, true},
        {"output offset beyond its view", [](tinygltf::Model& d) { d.accessors[1].byteOffset = 1u << 30; },
         "Model \"m.glb\": animation \"made\" sampler 0: output: accessor 1: 2 elements", true, false},
        {"output with a stride", [](tinygltf::Model& d) { d.bufferViews[1].byteStride = 4; },
         "Model \"m.glb\": animation \"made\" sampler 0: output: accessor 1 is not tightly packed", true,
         false},
        {"sparse output", [](tinygltf::Model& d) { d.accessors[1].sparse.isSparse = true; },
         "Model \"m.glb\": animation \"made\" sampler 0: output: accessor 1 is a sparse accessor", true,
         false},
        {"integer times",
         [](tinygltf::Model& d) { d.accessors[0].componentType = TINYGLTF_COMPONENT_TYPE_INT; }, nullptr,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tinygltf::Model document = documentWithAnimation({0, 1}, {0, 0, 0, 4, 5, 6});
        c.damage(document);
        const test::LogCapture log;
        const AnimationSet set = importAnimations(document, "m.glb");
        const Sampler& sampler = set.animations->list[0]->samplers[0];
        EXPECT_EQ(!sampler.times.empty(), c.times);
        EXPECT_EQ(!sampler.values.empty(), c.values);
        // Only warning-level lines from the "scene" log are counted, and each checked case expects
        // exactly one.
        const std::vector<std::string> warnings = log.texts(LogLevel::Warning, "scene");
        if (c.line) {
            ASSERT_EQ(warnings.size(), 1u);
            // rfind at position 0 checks that the warning begins with the expected text.
            EXPECT_EQ(warnings[0].rfind(c.line, 0), 0u) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

TEST(AnimationImport, MorphWeightsAndOtherPathsAreReportedAndNeverPlayed) {
    tinygltf::Model document = documentWithAnimation({0, 1}, {0, 0, 0, 4, 5, 6});
    tinygltf::AnimationSampler weights;
    // The weights sampler reuses accessor 0 for its times; its output is two scalar values.
    weights.input = 0;
    weights.output = addAccessor(document, {0, 1}, TINYGLTF_TYPE_SCALAR, 2);
    document.animations[0].samplers.push_back(weights);
    tinygltf::AnimationChannel channel;
    channel.sampler = 1;
    channel.target_node = 1;
    channel.target_path = "weights";
    document.animations[0].channels.push_back(channel);
    channel.sampler = 0; // VEC3 values, which a translation would play
    channel.target_path = "pointer";
    document.animations[0].channels.push_back(channel);

    const test::LogCapture log;
    AnimationSet set = importAnimations(document, "m.glb");
    // The weights sampler is reported by its index, and each unsupported path by channel number
    // and path, all on stderr and in channel order.
    EXPECT_EQ(
        log.stderrText(),
        "Kapot: model \"m.glb\", animation \"made\", sampler 1\n"
        "Boem kapot: path not supported: model \"m.glb\", animation \"made\", channel 1, path \"weights\"\n"
        "Boem kapot: path not supported: model \"m.glb\", animation \"made\", channel 2, path \"pointer\"\n");
    ModelAnimation& animation = *set.animations->list[0];
    EXPECT_TRUE(animation.samplers[1].values.empty());
    // Channel 2 keeps kTranslation as its path, so playable_path being false is what stops it from
    // moving node 1.
    EXPECT_EQ(animation.channels[2].path, kTranslation);
    EXPECT_FALSE(animation.channels[2].playable_path);
    ASSERT_EQ(set.node_poses.size(), 2u);
    ReportedChannels reported;
    applyToNodes(*set.animations, 0, 0.5f, set.node_poses, reported);
    // Halfway between (0, 0, 0) and (4, 5, 6) is (2, 2.5, 3).
    expectVecNear(set.node_poses[0].translation, {2, 2.5f, 3});
    expectVecNear(set.node_poses[1].translation, {0, 0, 0}); // node 1 is not moved
}

TEST(AnimationImport, NodesThatAreNotJointsAreLeftOutOfTheSkeleton) {
    auto model = animatedModel("SimpleSkin/glTF-Embedded/SimpleSkin.gltf");
    tinygltf::Model& document = model->gltf;
    // Joint 1 (node 2) gets a child that is no joint, with a joint-less child of its own,
    // and the animation also moves that node.
    document.nodes.resize(5);
    // Node 3 and node 4 hang below joint 1 but are not in the skin's joint list.
    document.nodes[2].children = {3};
    document.nodes[3].children = {4};
    tinygltf::AnimationChannel channel = document.animations[0].channels[0];
    channel.target_node = 3;
    channel.target_path = "translation";
    // The new channel is inserted first, so it becomes channel 0 and is played before the original
    // channels.
    document.animations[0].channels.insert(document.animations[0].channels.begin(), channel);

    {
        const test::LogCapture quiet;
        loadAnimations(*model);
    }
    const Skeleton& skeleton = *model->skeleton;
    // Only the skin's two joints become joints, and joint 1 keeps no children, because nodes 3 and
    // 4 are left out.
    ASSERT_EQ(skeleton.joints.size(), 2u);
    EXPECT_EQ(skeleton.joints[0].parent, -1);
    EXPECT_EQ(skeleton.joints[0].children, std::vector<int32_t>{1});
    EXPECT_EQ(skeleton.joints[1].parent, 0);
    EXPECT_TRUE(skeleton.joints[1].children.empty());

    const glm::vec3 rootTranslation = skeleton.joints[0].translation;
    ModelPose pose = restPose(*model);
    playAnimation(*model, pose, 0, 0.5f);
    expectVecNear(pose.skeleton.joints[0].translation, rootTranslation); // the channel on node 3 is skipped
    EXPECT_TRUE(animatedNodes(pose).empty());

    // Without inverse bind matrices there are no joints, and nothing plays.
    document.skins[0].inverseBindMatrices = -1;
    std::string printed;
    {
        const test::LogCapture log;
        loadAnimations(*model);
        printed = log.stdoutText();
    }
    // Without inverse bind matrices, no skeleton name is printed; the skeleton exists but has no
    // joints.
    EXPECT_EQ(printed.find("name of skeleton"), std::string::npos);
    ASSERT_TRUE(model->skeleton);
    EXPECT_TRUE(model->skeleton->joints.empty());
    EXPECT_TRUE(model->node_poses.empty());
    pose = restPose(*model);
    // The model has neither joints nor node poses, so playing animation 1 animates nothing.
    playAnimation(*model, pose, 1, 0.5f);
    EXPECT_TRUE(animatedNodes(pose).empty());
}

TEST(AnimationImport, InverseBindMatricesOutsideTheirBufferLeaveNoJoints) {
    auto model = animatedModel("SimpleSkin/glTF-Embedded/SimpleSkin.gltf");
    // A count of 1 leaves the inverse bind matrix accessor one matrix short for the skin's two
    // joints.
    model->gltf.accessors[size_t(model->gltf.skins[0].inverseBindMatrices)].count = 1;
    const test::LogCapture log;
    loadAnimations(*model);
    EXPECT_TRUE(model->skeleton->joints.empty());
    const std::vector<std::string> warnings = log.texts(LogLevel::Warning, "scene");
    ASSERT_EQ(warnings.size(), 1u);
    // A shortfall is reported once as a warning, and the skeleton is left with no joints at all.
    EXPECT_EQ(warnings[0], "Model \"SimpleSkin/glTF-Embedded/SimpleSkin.gltf\": skin 0: fewer inverse bind "
                           "matrices than its 2 joints; the skeleton has no joints");
}

} // namespace
