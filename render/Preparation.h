#pragma once

#include "render/Effect.h"
#include "render/FrameInputs.h"
#include "render/ShaderProgram.h"

#include <memory>
#include <vector>

namespace beatline {

// The GL side of a production, made once after loading, on the thread that owns the
// context. Rebuilds every program with its include lines resolved against the whole
// collection, then makes every effect's GL objects for the rebuilt programs.
void prepareForRendering(ShaderList& shaders, const std::vector<std::unique_ptr<Effect>>& effects,
                         const DisplaySize& size);

// Draws every effect once, into whatever is bound, before the music starts, so the
// driver's first-use work does not fall into the first frames of the show.
void warmUpEffects(const std::vector<std::unique_ptr<Effect>>& effects, const FrameInputs& frame);

} // namespace beatline
