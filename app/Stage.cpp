/*
 * Owns a production and its GL side and draws its frames. The constructor sets the run-wide GL
 * state, decodes samples when sound is on, prepares the GL side and makes the sound, white and
 * shadow textures. Each render clears the window frame, refreshes the sound texture from the
 * analysis, draws the timeline through the prepared effects and hands the pixels on. A reload
 * prepares the next production against the shown one before swapping it in, and remakes the shadow
 * target only when its size changes.
 */
#include "app/Stage.h"

#include "content/Log.h"
#include "render/GlHelpers.h"
#include "scene/UploadedModel.h"
#include "timeline/Dispatch.h"

#include <GL/glew.h>

#include <algorithm>

namespace beatline {

namespace {

// The shadow map every scene takes turns with: as large as the largest scene asks for,
// or the preview's square size.
ShadowSize shadowSizeFor(const Demo& demo, int32_t previewSize) {
    // A nonzero preview size overrides every scene's own size and is always square.
    if (previewSize != 0) return ShadowSize{previewSize, previewSize};
    // With no scenes this stays at ShadowSize's default.
    ShadowSize largest;
    for (const auto& scene : demo.scenes) {
        // Width and height are maximised separately: scenes of 1024 x 512 and 512 x 2048 give 1024
        // x 2048.
        largest.width = std::max(largest.width, scene->shadow_width);
        largest.height = std::max(largest.height, scene->shadow_height);
    }
    return largest;
}

} // namespace

void startWindowFrame(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
}

void setRunWideGlState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setIntegerAttributeDefaults();
}

Stage::Stage(std::unique_ptr<Demo> production, const StageSettings& settings)
    : settings_(settings), production_(std::move(production)) {
    setRunWideGlState();
    if (settings_.sound) samples_ = DecodedSamples(production_->audio_samples, settings_.audio);
    ReloadResult none;
    // Nothing is shown yet, so nothing can be kept or reused, and the result is dropped.
    gpu_ = prepareGpu(*production_, settings_.display, nullptr, none);
    // The pixels are left unset here; every render replaces them with the analysis image.
    soundTexture_ = uploadPixels(kSoundTextureWidth, kSoundTextureHeight, nullptr);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    whiteTexture_.reset(createPixelTexture(white));
    shadowTarget_ = std::make_unique<ShadowTarget>(shadowSizeFor(*production_, settings_.shadow_size));
}

Stage::~Stage() = default;

FrameInputs Stage::frameInputs(float beat, int32_t loudness) const {
    return FrameInputs{beat,
                       loudness,
                       settings_.display,
                       soundTexture_.texture.get(),
                       whiteTexture_.get(),
                       shadowTarget_.get()};
}

void Stage::warmUp() {
    gpu_.effects.warmUp(frameInputs(0.0f, 0));
}

void Stage::render(float beat, SoundAnalysis& analysis, const FrameTarget& target) {
    const DisplaySize& display = settings_.display;
    startWindowFrame(display.render_width, display.render_height);
    // The whole image anew every frame, from the analysis of the latest mixed chunk.
    replacePixels(soundTexture_, analysis.pixels());
    renderFrame(production_->events, frameInputs(beat, analysis.loudness()), gpu_.effects, samples_,
                scratch_);
    if (target.rgba) {
        // Four bytes per pixel, with no padding between rows: 1920 x 1080 gives 8,294,400 bytes.
        target.rgba->resize(size_t(display.render_width) * size_t(display.render_height) * 4);
        // An alignment of 1 keeps GL from padding rows, which matches the size just allocated.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, display.render_width, display.render_height, GL_RGBA, GL_UNSIGNED_BYTE,
                     target.rgba->data());
    }
    if (target.window) target.window->present();
}

ReloadResult Stage::reload(std::unique_ptr<Demo> next) {
    ReloadResult result;
    DecodedSamples samples;
    if (settings_.sound) samples = DecodedSamples(next->audio_samples, settings_.audio);
    ShownProduction shown{*production_, gpu_};
    // Prepared before anything is replaced, so the shown programs, images and models are still
    // there to be reused or to stand in.
    ProductionGpu gpu = prepareGpu(*next, settings_.display, &shown, result);
    for (const std::string& line : result.compile_messages)
        logLine(LogLevel::Error, "app", line);
    for (const std::string& line : result.kept_last_good)
        logLine(LogLevel::Error, "app", line);
    // The shown production, with the failed objects it took in, goes now, its GL side first.
    gpu_ = std::move(gpu);
    samples_ = std::move(samples);
    production_ = std::move(next);
    const ShadowSize shadowSize = shadowSizeFor(*production_, settings_.shadow_size);
    // ShadowSize is only compared with ==, and an unchanged size keeps the existing target.
    if (!(shadowSize == shadowTarget_->size())) shadowTarget_ = std::make_unique<ShadowTarget>(shadowSize);
    return result;
}

} // namespace beatline
