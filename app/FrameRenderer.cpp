/*
 * Makes a production's GL-side resources once, then draws its frames from them. prepareProduction
 * decodes the samples in the mixer's format, compiles the programs and makes the effects' targets,
 * uploads the models, and gathers the sound, white and shadow textures into a FrameResources.
 * drawFrame then clears, sets the viewport, uploads the newest analysis image and passes the
 * timeline a FrameInputs built by frameInputs. setRunWideGlState must come first on each context,
 * since the frames never set blending themselves.
 */
#include "app/FrameRenderer.h"

#include "render/GlHelpers.h"
#include "render/Preparation.h"
#include "timeline/Dispatch.h"

#include <GL/glew.h>

#include <algorithm>

namespace beatline {

void setRunWideGlState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

namespace {

// Width and height are each the largest over all scenes, on their own, so scenes of 1024 x 256 and
// 512 x 2048 give 1024 x 2048; with no scenes it stays at ShadowSize's starting value.
ShadowSize largestShadowSize(const Demo& demo) {
    ShadowSize largest;
    for (const auto& scene : demo.scenes) {
        largest.width = std::max(largest.width, scene->shadow_width);
        largest.height = std::max(largest.height, scene->shadow_height);
    }
    return largest;
}

} // namespace

FrameResources prepareProduction(Demo& demo, const DisplaySize& display, const AudioFormat& audio,
                                 int32_t shadowSize) {
    for (auto& sample : demo.audio_samples)
        sample->decode(audio);
    FrameResources resources;
    resources.display = display;
    resources.soundTexture = std::make_unique<Texture>(kSoundTextureWidth, kSoundTextureHeight);
    prepareForRendering(demo.shaders, demo.effects, display);
    for (auto& model : demo.models)
        model->upload();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    resources.whiteTexture = createPixelTexture(white);
    resources.shadowTarget = std::make_unique<ShadowTarget>(
        shadowSize != 0 ? ShadowSize{shadowSize, shadowSize} : largestShadowSize(demo));
    return resources;
}

void drawFrame(Demo& demo, const FrameResources& resources, float beat, SoundAnalysis& analysis) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, resources.display.render_width, resources.display.render_height);
    // The whole image anew every frame, from the analysis of the latest mixed chunk.
    resources.soundTexture->uploadPixels(analysis.pixels());
    renderFrame(demo.events, frameInputs(resources, beat, analysis.loudness()));
}

FrameInputs frameInputs(const FrameResources& resources, float beat, int32_t loudness) {
    return FrameInputs{beat,
                       loudness,
                       resources.display,
                       resources.soundTexture.get(),
                       resources.whiteTexture,
                       resources.shadowTarget.get()};
}

} // namespace beatline
