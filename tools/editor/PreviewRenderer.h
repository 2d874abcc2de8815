#pragma once

#include "app/Stage.h"
#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "production/Demo.h"

#include <memory>
#include <string>
#include <vector>

namespace beatline::tool {

// The editor's previews draw through this and nothing else: a stage made for one GL
// context at one size, drawing the player's frames.
struct PreparedProduction {
    std::unique_ptr<Stage> stage;

    const Demo& demo() const { return stage->production(); }
};

// On the context current on this thread. `withSound`: sample events start their samples
// (the window); without, the production is silent (still frames).
PreparedProduction prepareProduction(std::unique_ptr<Demo> demo, int width, int height,
                                     const AudioFormat& audio, bool withSound);

// Shows `next` from now on; a program that does not compile, an image that does not
// decode and a model that does not parse keep their last good versions, one line each in
// the answer.
std::vector<std::string> reloadPreview(PreparedProduction& production, std::unique_ptr<Demo> next);

// The frame at `beat`, drawn on the current context and handed to `target`.
void drawPreviewFrame(PreparedProduction& production, float beat, SoundAnalysis& analysis,
                      const FrameTarget& target);

} // namespace beatline::tool
