#include "app/FrameRenderer.h"

#include "render/GlHelpers.h"
#include "render/Preparation.h"
#include "timeline/Dispatch.h"

#include <GL/glew.h>

namespace beatline {

void setRunWideGlState() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

FrameResources prepareProduction(Demo& demo, const DisplaySize& display, const AudioFormat& audio) {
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
    return resources;
}

void drawFrame(Demo& demo, const FrameResources& resources, float beat, SoundAnalysis& analysis) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, resources.display.render_width, resources.display.render_height);
    // The whole image anew every frame, from the analysis of the latest mixed chunk.
    resources.soundTexture->uploadPixels(analysis.pixels());
    const FrameInputs frame{beat, analysis.loudness(), resources.display, resources.soundTexture.get(),
                            resources.whiteTexture};
    renderFrame(demo.events, frame);
}

} // namespace beatline
