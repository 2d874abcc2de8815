#include "app/LoadingScreen.h"

#include "app/Interruption.h"
#include "app/PlayerState.h"
#include "app/ProductionGpu.h"
#include "app/Stage.h"
#include "app/assets/EmbeddedAssets.h"
#include "audio/DecodedSample.h"

#include <memory>
#include <vector>

namespace beatline {

namespace {

constexpr int kClosingFrames = 100;
constexpr int kFrameDelayMs = 20;

std::unique_ptr<UniformDef> floatUniform(const char* name) {
    auto def = std::make_unique<UniformDef>();
    def->name = name;
    return def;
}

// The loader's content, made from the embedded assets, and its GL side, prepared as a
// production's.
struct Loader {
    Demo demo;
    ProductionGpu gpu;
    std::unique_ptr<DecodedSample> jingle;

    Loader(const DisplaySize& size, const AudioFormat& format) {
        demo.shaders.push_back(buildProgram());
        demo.textures.push_back(
            std::make_unique<Texture>("loader", assets::loaderImage, assets::loaderImageSize));
        demo.effects.push_back(std::make_unique<Effect>("Loader", demo.shaders[0].get(),
                                                        demo.textures[0].get(), nullptr, false, false));
        demo.audio_samples.push_back(
            std::make_unique<AudioSample>("loader", assets::loaderSound, assets::loaderSoundSize));
        ReloadResult none;
        gpu = prepareGpu(demo, size, nullptr, none);
        jingle = std::make_unique<DecodedSample>(*demo.audio_samples[0], format);
    }

    // The default program with the loader's fragment shader and its two progress uniforms.
    static std::unique_ptr<ShaderProgram> buildProgram() {
        auto loaderProgram = std::make_unique<ShaderProgram>();
        loaderProgram->fragment_shader_filename = "loader.frag";
        loaderProgram->fragment_shader_source.assign(
            reinterpret_cast<const char*>(assets::loaderFragmentShader), assets::loaderFragmentShaderSize);
        loaderProgram->uniform_defs.push_back(floatUniform("read"));
        loaderProgram->uniform_defs.push_back(floatUniform("total"));
        return loaderProgram;
    }
};

// Made once and never destroyed: its GL objects belong to the context it was made in,
// and deleting them later, maybe with another context current, could hit that
// context's objects instead.
Loader* loader = nullptr;

} // namespace

void setUpLoadingScreen() {
    PlayerState& state = player();
    state.platform->discardEvents();
    state.window->makeCurrent();
    setRunWideGlState();
    state.window->present();
    loader = new Loader(state.display, state.audio);
}

void drawLoadingFrame(uint64_t read, uint64_t total) {
    PlayerState& state = player();
    state.platform->discardEvents();
    state.window->makeCurrent();
    startWindowFrame(state.reportedWindowWidth, state.reportedWindowHeight);
    if (!loader) return;
    // The progress reaches the program as its declared uniforms' values, in their order.
    const std::vector<float> progress = {float(read), float(total)};
    EffectValues values;
    values.uniforms = &progress;
    // Beat 0 and silence: the music and its analysis have not started yet.
    loader->gpu.effects.all()[0]->draw(FrameInputs{.display = state.display}, values, false);
}

void showLoadingProgress(uint64_t read, uint64_t total) {
    if (caughtInterruption()) throw LoadingInterrupted{};
    drawLoadingFrame(read, total);
    player().window->present();
    player().platform->sleepMs(kFrameDelayMs);
}

void playLoadingJingle() {
    if (loader) loader->jingle->play();
}

void closeLoadingScreen(uint64_t totalObjects) {
    playLoadingJingle();
    for (int frame = 0; frame < kClosingFrames && !caughtInterruption(); ++frame) {
        drawLoadingFrame(totalObjects, totalObjects);
        player().window->present();
        player().platform->sleepMs(kFrameDelayMs);
        player().platform->sleepMs(kFrameDelayMs);
    }
}

} // namespace beatline
