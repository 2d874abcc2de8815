#pragma once

#include "production/Demo.h"
#include "render/CompiledProgram.h"
#include "render/FrameInputs.h"
#include "render/PreparedEffect.h"
#include "render/UploadedTexture.h"
#include "scene/PreparedScene.h"
#include "scene/UploadedModel.h"

#include <memory>
#include <string>
#include <vector>

namespace beatline {

// What a reload kept of the production it replaced, one line per object, each naming the
// object's file: programs that did not compile, images that did not decode and models
// whose file no longer parses show their last good version instead.
struct ReloadResult {
    std::vector<std::string> kept_last_good;
    // The compiler's messages about those programs, "file:line: message" where traced.
    std::vector<std::string> compile_messages;
};

// The GL side of a production: the owners of every GL object made from its records,
// their lists parallel to the Demo's, made in one step by prepareGpu and dying together.
// Effects find what they bind through pointers resolved at preparation; a frame looks
// up only an event's effect.
struct ProductionGpu {
    std::vector<CompiledProgram> programs; // per Demo::shaders
    std::vector<UploadedTexture> textures; // per Demo::textures; empty where the image did not decode
    std::vector<UploadedText> texts;       // per Demo::font_textures
    std::vector<UploadedModel> models;     // per Demo::models
    std::vector<std::unique_ptr<PreparedScene>> scenes; // per Demo::scenes
    PreparedEffects effects;                            // per Demo::effects
};

// The production a reload replaces, with its GL side. A reload takes from both: what
// `demo` can reuse (compiled programs, decoded images) and what stands in for what fails
// in it (records with their GL side) are moved out, leaving the shown production with
// what the new one gave up; it is meant to go right after.
struct ShownProduction {
    Demo& demo;
    ProductionGpu& gpu;
};

// Everything of `demo` its frames need in GL, on the current context: programs compiled
// with their include lines, images decoded within the production's pixel budget, text
// textures, models' buffers (and their animation state), scenes bound to them, effects'
// targets. When reloading, `shown` gives up its last good programs, images and models
// (records and GL side, swapped with what fails in `demo`), one line each in `result`,
// and its compiled programs and decoded images to programs whose texts and images whose
// bytes are unchanged.
ProductionGpu prepareGpu(Demo& demo, const DisplaySize& display, ShownProduction* shown,
                         ReloadResult& result);

} // namespace beatline
