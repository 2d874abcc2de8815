#pragma once

#include "app/FrameRenderer.h"
#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "production/Demo.h"

#include <memory>

namespace beatline::tool {

// The editor's previews draw through this and nothing else: a production made ready for
// one GL context at one size, and its frame at a beat, drawn by the player's renderer.
struct PreparedProduction {
    std::unique_ptr<Demo> demo;
    FrameResources resources;
};

// On the context current on this thread. `withSound`: sample events start their samples
// (the window); without, the production is silent (still frames).
PreparedProduction prepareProduction(std::unique_ptr<Demo> demo, int width, int height,
                                     const AudioFormat& audio, bool withSound);

// The frame at `beat` into the default framebuffer of the current context.
void drawPreviewFrame(PreparedProduction& production, float beat, SoundAnalysis& analysis);

// The frame just drawn, RGBA8, bottom row first.
void readBackFrame(int width, int height, uint8_t* rgba);

} // namespace beatline::tool
