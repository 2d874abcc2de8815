/*
 * Tests that a prepared scene draws a glTF model into a small GL context with the right colour,
 * texture units and matrices. The Fixture compiles a minimal shader pair, loads a sample file into
 * a Model, uploads it, and hangs it from the scene's root node along with a camera. It calls the
 * shadow target's beginPass and then restores the default framebuffer and viewport. Each test
 * changes one piece of fixture state, then calls drawAndReadCentre, which clears, binds the
 * program, runs drawPass and reads the centre pixel.
 */
#include "content/Json.h"
#include "render/ShadowTarget.h"
#include "scene/Model.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

#include "content/WholeFile.h"
#include "render/ShaderProgram.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shaders.h"
#include "tests/support/TempDir.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

using namespace beatline;
using test::GlContext;

namespace {

// Colour = base colour factor x the base colour texture's middle. The branches on the
// shadow pass flag, which the test leaves at 0, keep the light matrix and the shadow
// map active uniforms.
constexpr const char* kVertex = R"(#version 330
layout(location = 0) in vec3 position;
uniform mat4 uModelViewProjMatrix;
uniform mat4 uLightMVPMatrix;
uniform int uIsShadowRenderPass;
void main() {
    gl_Position = (uIsShadowRenderPass == 2 ? uLightMVPMatrix : uModelViewProjMatrix) * vec4(position, 1.0);
}
)";
// In the shadow branch the colour comes from the shadow map instead of the material, so the shadow
// map sampler stays in use.
constexpr const char* kFragment = R"(#version 330
out vec4 fragColor;
uniform vec4 uBaseColorFactor;
uniform sampler2D uBaseColorTexture;
uniform sampler2D uShadowMapTexture;
uniform int uIsShadowRenderPass;
void main() {
    fragColor = uBaseColorFactor * texture(uBaseColorTexture, vec2(0.5));
    if (uIsShadowRenderPass == 2) fragColor = texture(uShadowMapTexture, vec2(0.5));
}
)";

// prepared is built from scene and &uploaded, so both are declared above it and are constructed
// before it.
struct Fixture {
    // gl is declared first so the 64 x 36 context exists before shadow, declared later, makes its
    // GL objects.
    GlContext gl{64, 36};
    test::Program program;
    // The units an effect pass would reserve after one input of its own.
    MeshBindings bindings{GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3, GL_TEXTURE4};
    std::unique_ptr<Model> model;
    UploadedModel uploaded;
    Scene scene;
    PreparedScene prepared{scene, &uploaded};
    ShadowTarget shadow{ShadowSize{16, 16}};
    // Holds 0 until the constructor makes the 1 x 1 white texture; the destructor deletes it.
    GLuint white = 0;

    explicit Fixture(const std::string& gltf) {
        auto record = std::make_unique<ShaderProgram>();
        record->vertex_shader_source = kVertex;
        record->fragment_shader_source = kFragment;
        record->fragment_shader_filename = "mesh.frag";
        // EXPECT rather than ASSERT lets construction go on after a failed link, with the compile
        // log printed.
        program = test::compiled(std::move(record));
        EXPECT_TRUE(program->linked) << program->compile_log;

        const std::vector<uint8_t> file = readFileBytes(test::testdata("gltf/" + gltf));
        model = std::make_unique<Model>(
            Json({{"filename", gltf}, {"buffer", ByteBuffer(file).toJson(nullptr)}}), SideFiles::none());
        {
            // Captures whatever uploadModel logs, keeping it out of the test output.
            const test::LogCapture quiet;
            uploaded = uploadModel(*model);
        }

        scene.root_node = std::make_unique<Node>();
        scene.root_node->model = model.get();
        scene.camera = std::make_unique<Camera>();
        scene.camera->position = {0, 0, 3};
        scene.camera->direction = {0, 0, 0};
        // Matches the 64 x 36 viewport, so the box is not stretched.
        scene.camera->aspect = 64.0f / 36.0f;
        // beginPass sets up the shadow target once; rebinding framebuffer 0 and the full viewport
        // afterwards sends the draws where pixelAt reads.
        shadow.beginPass();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 64, 36);

        const float rgba[4] = {1, 1, 1, 1};
        // Fallback texture for primitives without a material or without image pixels, as the
        // white-pixel tests check.
        white = createPixelTexture(rgba);
    }
    ~Fixture() { glDeleteTextures(1, &white); }

    std::vector<uint8_t> drawAndReadCentre(bool shadowPass = false) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program->gl_program.get());
        prepared.drawPass(program.compiled, bindings, white, shadow.depthTexture(), SceneValues(),
                          shadowPass);
        // (32, 18) is the middle of the 64 x 36 viewport.
        return GlContext::pixelAt(32, 18);
    }
};

TEST(SceneDrawGL, DrawsTheModelWithItsMaterialFromTheCamera) {
    Fixture f("Box/glTF-Binary/Box.glb");
    // The Red factor 0.8 times the white fallback texture gives 0.8 x 255 = 204 in red.
    EXPECT_EQ(f.drawAndReadCentre(), (std::vector<uint8_t>{204, 0, 0, 255})); // material "Red": 0.8, 0, 0
    // The corner keeps the cleared colour, so the box covers only the middle.
    EXPECT_EQ(GlContext::pixelAt(1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
    // drawPass leaves depth testing disabled after it returns.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // Unit 1 holds the shadow depth texture and unit 2 the base colour texture, which is the white
    // fallback because Box has no image.
    EXPECT_EQ(GlContext::boundTexture(1), f.shadow.depthTexture());
    EXPECT_EQ(GlContext::boundTexture(2), f.white);
    GLint unit = -1;
    glGetUniformiv(f.program->gl_program.get(), f.program->locations.uShadowMapTexture, &unit);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(SceneDrawGL, PrimitiveWithoutMaterialIsWhite) {
    Fixture f("Box/glTF-Binary/Box.glb");
    // Material -1 means none, so both the factor and the texture fall back to white.
    f.model->gltf.meshes[0].primitives[0].material = -1;
    EXPECT_EQ(f.drawAndReadCentre(), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(SceneDrawGL, ImageTexturesAreBoundByTheirGltfImage) {
    Fixture f("BoxTextured/glTF-Binary/BoxTextured.glb");
    const std::vector<uint8_t> pixel = f.drawAndReadCentre();
    EXPECT_EQ(GlContext::boundTexture(2), f.uploaded.image_textures[0].texture.get());
    EXPECT_NE(pixel, (std::vector<uint8_t>{0, 0, 0, 255}));

    // An image without pixels counts as no texture: white.
    f.uploaded.image_textures[0] = UploadedTexture();
    f.drawAndReadCentre();
    EXPECT_EQ(GlContext::boundTexture(2), f.white);
}

TEST(SceneDrawGL, ShadowPassDrawsFromTheLightCameraWithMatchingMatrices) {
    Fixture f("Box/glTF-Binary/Box.glb");
    f.drawAndReadCentre(true);
    float mvp[16], lmvp[16];
    glGetUniformfv(f.program->gl_program.get(), f.program->locations.uModelViewProjMatrix, mvp);
    glGetUniformfv(f.program->gl_program.get(), f.program->locations.uLightMVPMatrix, lmvp);
    // On a shadow pass the camera matrix is replaced by the light matrix, so all 16 elements
    // match.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mvp[i], lmvp[i]) << i;

    f.drawAndReadCentre(false);
    glGetUniformfv(f.program->gl_program.get(), f.program->locations.uModelViewProjMatrix, mvp);
    glGetUniformfv(f.program->gl_program.get(), f.program->locations.uLightMVPMatrix, lmvp);
    // A camera pass sets the two matrices apart; comparing element 0 is enough to show they
    // differ.
    EXPECT_NE(mvp[0], lmvp[0]);
}

TEST(SceneDrawGL, NothingIsDrawnWithoutModelCameraSceneOrUsablePrimitive) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> remove;
    };
    const Case cases[] = {
        {"no model", [](Fixture& f) { f.scene.root_node->model = nullptr; }},
        {"no root node", [](Fixture& f) { f.scene.root_node.reset(); }},
        {"no camera", [](Fixture& f) { f.scene.camera.reset(); }},
        {"no default scene", [](Fixture& f) { f.model->gltf.defaultScene = -1; }},
        {"primitive failed its checks", [](Fixture& f) { f.uploaded.drawable[0] = false; }},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, because each remove lambda changes its state for good.
        Fixture f("Box/glTF-Binary/Box.glb");
        c.remove(f);
        EXPECT_EQ(f.drawAndReadCentre(), (std::vector<uint8_t>{0, 0, 0, 255})) << c.name;
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << c.name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    }
}

} // namespace
