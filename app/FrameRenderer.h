#pragma once

#include "audio/AudioFormat.h"
#include "audio/SoundAnalysis.h"
#include "production/Demo.h"
#include "render/FrameInputs.h"
#include "render/ShadowTarget.h"
#include "render/Texture.h"

#include <memory>

namespace beatline {

// What drawing a production's frames needs besides the production, made once per GL
// context after reading. The player's main loop and the tool's play and capture draw
// through it, so every way of showing a production is the same renderer.
struct FrameResources {
    DisplaySize display;                        // the render size of every frame
    std::unique_ptr<Texture> soundTexture;      // the analysis image, uploaded anew each frame
    unsigned whiteTexture = 0;                  // 1 x 1 opaque white, for meshes without a base colour
    std::unique_ptr<ShadowTarget> shadowTarget; // every scene's shadow map, made on first use
};

// The GL state every frame starts from: black clear colour, alpha blending. Once per context.
void setRunWideGlState();

// Decodes the samples in the mixer's `audio` format (nothing without an open mixer),
// compiles the programs with their include lines, makes the effects' targets at
// `display`, uploads the models and makes the sound and white textures. The shadow
// target is sized for the largest scene, or `shadowSize` x `shadowSize` when that is
// not 0 (a preview setting); its GL objects wait for the first shadow pass.
FrameResources prepareProduction(Demo& demo, const DisplaySize& display, const AudioFormat& audio,
                                 int32_t shadowSize = 0);

// What a warm-up or a frame at `beat` hands to the drawing code.
FrameInputs frameInputs(const FrameResources& resources, float beat, int32_t loudness);

// The frame at `beat` into the bound framebuffer (not presented): cleared, then the
// timeline drawn with the newest image and loudness of `analysis`. Sample events start
// their samples as they do in the player.
void drawFrame(Demo& demo, const FrameResources& resources, float beat, SoundAnalysis& analysis);

} // namespace beatline
