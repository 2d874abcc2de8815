#pragma once

#include "content/ISerializable.h"

#include <string>

namespace beatline {

// The 3D content an effect draws in place of its full-window quad, as the effect's
// record sees it. Scenes live a layer above and derive from it, so effects hold, read
// and write them without knowing their classes; what draws them is made at preparation
// (render/DrawableScene.h).
class EffectScene : public ISerializable {
  public:
    std::string name; // the project form names scenes by it
};

} // namespace beatline
