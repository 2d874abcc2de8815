/*
 * Tests, inside a live GL context, how a model's joint matrices reach its uniform buffer. Helpers
 * load and upload a glTF test file, then read back a uniform buffer's matrices, its size, and the
 * buffer bound at indexed point 0. The first test draws a skinned fox scene for a shadow pass and
 * a main pass, and checks that each pass leaves its own freshly played pose in the joint buffer
 * bound at point 0, while the model's skeleton stays at rest. The second test checks that 120
 * joint matrices are cut to the first hundred, with a single log line.
 */
#include "render/CompiledProgram.h"
#include "render/PreparedEffect.h"
#include "scene/AnimationPlayback.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Node.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>

using namespace beatline;
using test::GlContext;

namespace {

// The model is kept behind a unique_ptr so that raw pointers to it, like the one a scene node
// takes, stay valid when an Uploaded is returned or moved.
struct Uploaded {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    UploadedModel objects;
};

Uploaded uploaded(const std::string& relative) {
    Uploaded result;
    // Loading logs through LogCapture while this object lives, so those lines are collected here
    // and not checked.
    const test::LogCapture quiet;
    result.model->loadFromFile(relative, SideFiles(test::testdata("gltf")));
    result.objects = uploadModel(*result.model);
    return result;
}

// Reads the first count matrices straight from the GL buffer. It rebinds the generic point to 0
// afterwards so the generic binding the tests check is not left changed.
std::vector<glm::mat4> bufferMatrices(GLuint buffer, size_t count) {
    std::vector<glm::mat4> matrices(count);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * sizeof(glm::mat4)), matrices.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return matrices;
}

GLint bufferSize(GLuint buffer) {
    GLint size = 0;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return size;
}

GLuint boundAtPointZero() {
    GLint bound = 0;
    // The indexed query with index 0 gives the buffer at binding point 0, which is separate from
    // the generic binding that glGetIntegerv reports.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
    return GLuint(bound);
}

// A skinned model's joint matrices reach its joint buffer, bound at point 0, when its scene
// draws a pass: the pose its event's values played just before, so the shadow pass and the
// main pass show the same pose. A model without skin has no joint buffer.
TEST(AnimationGL, EachPassUploadsThePoseJustPlayed) {
    GlContext gl;
    const Uploaded uploadedFox = uploaded("Fox/glTF-Binary/Fox.glb");
    Model* fox = uploadedFox.model.get();
    const GLuint jointBuffer = uploadedFox.objects.joint_buffer.get();
    ASSERT_NE(jointBuffer, 0u);
    // 6400 bytes is 100 matrices of 64 bytes each, so the buffer holds room for a hundred joints
    // although the fox has 24.
    EXPECT_EQ(bufferSize(jointBuffer), 6400);
    EXPECT_FALSE(uploaded("Box/glTF-Binary/Box.glb").objects.joint_buffer);

    Scene scene;
    scene.camera = std::make_unique<Camera>();
    scene.root_node = std::make_unique<Node>();
    scene.root_node->model = fox;
    fox->gltf.defaultScene = -1; // nothing to draw: only the upload is looked at
    PreparedScene drawn(scene, &uploadedFox.objects);
    const CompiledProgram program;
    for (const bool shadowPass : {true, false}) {
        SCOPED_TRACE(shadowPass ? "shadow pass" : "main pass");
        SceneValues values;
        // The two passes sample animation 2 at different positions, 0.4 and 0.6, so a buffer still
        // holding the other pass's pose would fail the comparison.
        values.animation_index = 2;
        values.animation_position = shadowPass ? 0.4f : 0.6f;
        // Point 0 is cleared before each pass, so finding the joint buffer there afterwards proves
        // that drawPass bound it itself.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
        const test::LogCapture log;
        drawn.drawPass(program, MeshBindings(), 0, 0, values, shadowPass);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(boundAtPointZero(), jointBuffer);
        GLint generic = -1;
        glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &generic);
        EXPECT_EQ(generic, 0);
        // The fox's 24 joint matrices in the buffer must equal the pose that the prepared scene
        // just played, not the model's own.
        EXPECT_EQ(bufferMatrices(jointBuffer, 24), drawn.pose().skeleton.joint_matrices);
        EXPECT_NE(drawn.pose().skeleton.joint_matrices, fox->skeleton->joint_matrices)
            << "the record stays at rest";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST(AnimationGL, MoreThanAHundredJointsUploadTheFirstHundredAndSaySoOnce) {
    GlContext gl;
    const Uploaded uploadedFox = uploaded("Fox/glTF-Binary/Fox.glb");
    Model* fox = uploadedFox.model.get();
    const GLuint jointBuffer = uploadedFox.objects.joint_buffer.get();
    fox->name = "big.glb";
    // The pose is a copy from restPose. Growing it to 120 matrices, each a translation by its own
    // index, makes any reordering or cut-off visible.
    ModelPose pose = restPose(*fox);
    std::vector<glm::mat4>& matrices = pose.skeleton.joint_matrices;
    matrices.resize(120);
    for (size_t k = 0; k < matrices.size(); ++k)
        matrices[k] = glm::translate(glm::mat4(1.0f), glm::vec3(float(k), 0, 0));
    const test::LogCapture log;
    uploadJointMatrices(*fox, pose, jointBuffer);
    // A second upload of the same oversized pose must not repeat the warning, so the log holds
    // exactly one line.
    uploadJointMatrices(*fox, pose, jointBuffer);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{
                  "Model \"big.glb\": 120 joints; only the first 100 reach the shader's MatricesBlock"});
    // Only the first 100 matrices are stored, and the buffer keeps its 6400 bytes instead of
    // growing to fit 120.
    const std::vector<glm::mat4> stored = bufferMatrices(jointBuffer, 100);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), matrices.begin()));
    EXPECT_EQ(bufferSize(jointBuffer), 6400);
}

} // namespace
