/*
 * Lets the editor's previews use the player's own preparation and drawing. prepareProduction
 * builds the GL resources and warms up the effects on the current context, drawPreviewFrame draws
 * one beat with those resources, and readBackFrame copies the drawn pixels out.
 */
#include "tools/PreviewRenderer.h"

#include "render/Preparation.h"

#include <GL/glew.h>

namespace beatline::tool {

PreparedProduction prepareProduction(std::unique_ptr<Demo> demo, int width, int height,
                                     const AudioFormat& audio, bool withSound) {
    const DisplaySize display{width, height, width, height};
    PreparedProduction prepared;
    prepared.resources = beatline::prepareProduction(*demo, display, audio);
    // An undecoded sample starts nothing.
    if (!withSound)
        for (auto& sample : demo->audio_samples)
            sample->chunk.reset();
    // Every effect is warmed up once at beat 0, at the full display size, before any preview frame
    // is drawn.
    warmUpEffects(demo->effects, FrameInputs{0.0f, 0, display, prepared.resources.soundTexture.get(),
                                             prepared.resources.whiteTexture});
    prepared.demo = std::move(demo);
    return prepared;
}

void drawPreviewFrame(PreparedProduction& production, float beat, SoundAnalysis& analysis) {
    drawFrame(*production.demo, production.resources, beat, analysis);
}

void readBackFrame(int width, int height, uint8_t* rgba) {
    // Alignment 1 packs the rows without padding, so `rgba` must hold width*height*4 bytes; 64x36
    // needs 9216.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

} // namespace beatline::tool
