#include "content/Json.h"
#include "render/PreparedEffect.h"
#include "render/ShadowTarget.h"
#include "scene/Model.h"
#include "scene/PreparedScene.h"
#include "scene/Scene.h"
#include "scene/UploadedModel.h"

#include "content/Base64.h"
#include "render/CompiledProgram.h"
#include "render/GlHelpers.h"
#include "tests/support/GlContext.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace beatline;
using test::GlContext;

namespace {

// Both passes of a scene effect, end to end: a ground square with two smaller squares
// floating above it, lit from straight above. The middle one casts a shadow; the one
// marked "ignore_shadow" must not. The main pass shows only the ground (tag 1),
// white where lit and black in shadow, so the picture is the shadow map as applied.
constexpr const char* kVertex = R"(#version 330
layout(location = 0) in vec3 position;
uniform mat4 uModelViewProjMatrix;
uniform mat4 uLightMVPMatrix;
out vec4 vLight;
void main() {
    vLight = uLightMVPMatrix * vec4(position, 1.0);
    gl_Position = uModelViewProjMatrix * vec4(position, 1.0);
}
)";
constexpr const char* kFragment = R"(#version 330
uniform int uIsShadowRenderPass;
uniform int uTag;
uniform sampler2D uShadowMapTexture;
in vec4 vLight;
out vec4 fragColor;
void main() {
    if (uIsShadowRenderPass == 1) {
        fragColor = vec4(1.0);
        return;
    }
    if (uTag != 1) discard;
    vec3 s = vLight.xyz / vLight.w * 0.5 + 0.5;
    float lit = s.z - 0.0005 > texture(uShadowMapTexture, s.xy).r ? 0.0 : 1.0;
    fragColor = vec4(vec3(lit), 1.0);
}
)";

// One unit square in the xz plane, drawn by three nodes.
std::string squaresGltf() {
    const float positions[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    const uint16_t indices[] = {0, 2, 1, 0, 3, 2};
    std::vector<uint8_t> data(sizeof positions + sizeof indices);
    std::memcpy(data.data(), positions, sizeof positions);
    std::memcpy(data.data() + sizeof positions, indices, sizeof indices);

    Json document = Json::parse(R"({
      "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1, 2]}],
      "nodes": [
        {"name": "ground", "mesh": 0, "scale": [5, 1, 5], "extras": {"tag": 1}},
        {"name": "blocker", "mesh": 0, "translation": [-2.5, 2, 0]},
        {"name": "ghost", "mesh": 0, "translation": [2.5, 2, 0], "extras": {"ignore_shadow": true}}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
         "min": [-1, 0, -1], "max": [1, 0, 1]},
        {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                      {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
      "buffers": [{"byteLength": 60}]})");
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + encodeBase64(data);
    return document.dump();
}

// Looking straight down on the 10 x 10 ground, which fills the window: world x runs
// right and world z runs down the picture.
void lookDown(Camera& camera) {
    camera.position = {0, 10, 0};
    camera.direction = {0, 0, 0};
    camera.direction_mode = false;
    camera.up = {0, 0, -1};
    camera.orthographic = true;
    camera.ortho_size = 5;
}

struct ShadowedScene {
    GlContext gl{64, 64};
    ShaderProgram program;
    CompiledProgram compiled;
    std::unique_ptr<Model> model;
    UploadedModel uploaded;
    Scene viewpoint; // whose camera the scene borrows, so that its own camera, which the light aims at, can
                     // sit at the origin
    Scene scene;
    GlTexture white;
    ShadowTarget shadow{ShadowSize{64, 64}};

    ShadowedScene() {
        program.vertex_shader_source = kVertex;
        program.fragment_shader_source = kFragment;
        program.fragment_shader_filename = "shadowed.frag";
        compiled = compileProgram(program);
        EXPECT_TRUE(compiled.linked) << compiled.compile_log;

        const std::string text = squaresGltf();
        model = std::make_unique<Model>(
            Json({{"filename", "squares.gltf"},
                  {"buffer", ByteBuffer(std::vector<uint8_t>(text.begin(), text.end())).toJson(nullptr)}}),
            SideFiles::none());
        {
            const test::LogCapture quiet;
            uploaded = uploadModel(*model);
        }
        scene.root_node = std::make_unique<Node>();
        scene.root_node->model = model.get();
        viewpoint.camera = std::make_unique<Camera>();
        lookDown(*viewpoint.camera);
        scene.camera = std::make_unique<Camera>();
        scene.camera->position = {0, 0, 0};
        scene.camera_scene = &viewpoint;

        const float rgba[4] = {1, 1, 1, 1};
        white.reset(createPixelTexture(rgba));
    }

    // The light 10 above the origin, looking down at it, its box as large as the ground:
    // the tiny z offset keeps its up vector (y) from lying along its view.
    static SceneValues lightFromAbove() {
        SceneValues values;
        values.light_distance = 5;
        values.light = {0.0f, 2.0f, 0.0002f};
        return values;
    }

    void drawThroughEffect(const SceneValues& values = lightFromAbove()) {
        std::vector<std::unique_ptr<Effect>> effects;
        effects.push_back(std::make_unique<Effect>("stage", &program, nullptr, nullptr, false, false));
        effects[0]->scene = &scene;
        PreparedScene drawn(scene, &uploaded);
        EffectSources sources;
        sources.programs[&program] = &compiled;
        sources.scenes[&scene] = &drawn;
        const PreparedEffects prepared(effects, sources, gl.display());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        FrameInputs frame = gl.frame();
        frame.white_texture = white.get();
        frame.shadow_target = &shadow;
        EffectValues drawValues;
        drawValues.scene = values;
        prepared.all()[0]->draw(frame, drawValues, true);
    }

    std::vector<float> depthMap() const {
        std::vector<float> depths(size_t(shadow.size().width) * size_t(shadow.size().height));
        glBindTexture(GL_TEXTURE_2D, shadow.depthTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        return depths;
    }
    float depthAt(const std::vector<float>& depths, int x, int y) const {
        return depths[size_t(y) * size_t(shadow.size().width) + size_t(x)];
    }
};

TEST(ShadowGL, AFloatingSquareShadowsTheGroundAndAnUnshadowedOneDoesNot) {
    ShadowedScene s;
    s.drawThroughEffect();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Screen x = 32 + 6.4 * world x; the floating squares sit at x = -2.5 and 2.5.
    const std::vector<uint8_t> black = {0, 0, 0, 255}, white = {255, 255, 255, 255};
    EXPECT_EQ(GlContext::pixelAt(16, 32), black) << "under the square that casts a shadow";
    EXPECT_EQ(GlContext::pixelAt(48, 32), white) << "under the square marked ignore_shadow";
    EXPECT_EQ(GlContext::pixelAt(32, 32), white);
    EXPECT_EQ(GlContext::pixelAt(16, 4), white) << "beside the shadow";

    // The depth map itself: the casting square is nearer the light than the ground,
    // the ignored square left the ground's depth in place.
    const std::vector<float> depths = s.depthMap();
    const float ground = s.depthAt(depths, 32, 32);
    EXPECT_LT(s.depthAt(depths, 16, 32), ground - 1e-4f);
    EXPECT_FLOAT_EQ(s.depthAt(depths, 48, 32), ground);
    EXPECT_LT(ground, 1.0f) << "the ground itself is in the map";
}

TEST(ShadowGL, MovingTheLightMovesTheShadow) {
    ShadowedScene s;
    // From above and to the right (+x): the shadow falls to the left of the square,
    // onto ground that was lit from straight above.
    SceneValues values;
    values.light_distance = 5;
    values.light = {0.8f, 2.0f, std::nullopt};
    s.drawThroughEffect(values);
    EXPECT_EQ(GlContext::pixelAt(9, 32), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(GlContext::pixelAt(19, 32), (std::vector<uint8_t>{255, 255, 255, 255}));
}

// A driver that cannot hold the map: the shadow pass is skipped and the ground, which
// samples the far-plane stand-in, is lit even under the casting square.
TEST(ShadowGL, WithoutAUsableTargetTheSceneIsDrawnLit) {
    ShadowedScene s;
    s.shadow = ShadowTarget(ShadowSize{0, 0});
    {
        const test::LogCapture quiet;
        s.drawThroughEffect();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(GlContext::pixelAt(16, 32), (std::vector<uint8_t>{255, 255, 255, 255}));
}

} // namespace
