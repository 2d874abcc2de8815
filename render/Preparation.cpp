/*
 * Every shader program is rebuilt against the whole list before any effect makes its GL objects,
 * so that each effect links to a rebuilt program. The warm-up draws with an empty uniform callback
 * and renders no inputs.
 */
#include "render/Preparation.h"

namespace beatline {

void prepareForRendering(ShaderList& shaders, const std::vector<std::unique_ptr<Effect>>& effects,
                         const DisplaySize& size) {
    for (auto& program : shaders)
        program->rebuild(&shaders);
    for (auto& effect : effects)
        effect->createGlObjects(size);
}

void warmUpEffects(const std::vector<std::unique_ptr<Effect>>& effects, const FrameInputs& frame) {
    for (auto& effect : effects)
        effect->draw(frame, UniformCallback(), false);
}

} // namespace beatline
