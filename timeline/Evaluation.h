#pragma once

#include "render/CompiledProgram.h"
#include "render/ShaderProgram.h"
#include "scene/Scene.h"
#include "timeline/Event.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace beatline {

// Typing speed that shows a text point's text in full at once.
inline constexpr int32_t kNoTyping = -1;

// The value of `track` of `event` at the absolute `beat`. Outside the event (both ends
// included in it), for no track and for a track without points: 0.
float evaluate(const Event& event, const Track* track, float beat);

// The text of `event`'s text track `trackName` at `beat`, written into `text` (whose
// capacity is reused, so a steady text costs no allocation): the last point at or
// before the beat with "<BEAT>", "<IBEAT>", "<CP>", "<ICP>", "<ACP>" and "<IACP>"
// filled in, typed out at `speed` characters per beat and character until the next
// point. Placeholders show `currentBeat`, the frame's beat, even for a replayed member.
// Outside the event, or with no point at or before the beat, the text is empty.
// A missing track is created empty.
void textAt(Event& event, std::string_view trackName, float beat, int32_t speed, float currentBeat,
            std::string& text);
std::string textAt(Event& event, std::string_view trackName, float beat, int32_t speed, float currentBeat);

// What the effect's declared uniform `uniform` gets for `event` at `beat`. With a
// parent (the group event replaying `event`) whose track "<event name>.<uniform>"
// exists, that track decides alone, evaluated at the matching beat of the parent;
// otherwise the event's own track (created empty when missing). Outside the event and
// for a deciding track without points: `defaultValue`.
float uniformValue(Event& event, std::string_view uniform, float defaultValue, float beat, Event* parent);

// The text a font texture named `fontTexture` with typing speed `speed` shows for
// `event` at `beat`, with the same parent override as uniformValue.
void fontTextureText(Event& event, std::string_view fontTexture, int32_t speed, float beat, Event* parent,
                     float currentBeat, std::string& text);

// Every declared float uniform of `program` located in `compiled` (its locations, one per
// declared uniform) with its value for `event` at `beat`, handed to `set(location, value)`
// in the program's order.
template <class Set>
void forEachUniformValue(Event& event, const ShaderProgram& program, const std::vector<GLint>& locations,
                         float beat, Event* parent, Set&& set) {
    const auto& defs = program.uniform_defs;
    for (size_t i = 0; i < defs.size() && i < locations.size(); ++i)
        if (locations[i] != -1)
            set(locations[i], uniformValue(event, defs[i]->name, defs[i]->default_value, beat, parent));
}

// The uniform callback of an effect event's draw: sets every located declared float
// uniform of the effect's program, compiled as `compiled`, so none keeps a value from
// another event. `compiled` must be current.
void applyValues(Event& event, const CompiledProgram& compiled, float beat, Event* parent);

// The scene steps of applyValues: the nine camera tracks move the scene's camera (a
// field without its track keeps its value), "ldD" (50 without it) sizes the light's
// orthographic box, and "ldX", "ldY", "ldZ" place the light at that many distances from
// the camera, looking at it. Then, when the root node's model has animations, the
// animation tracks select what it plays (animationSelection, playAnimation).
void applySceneValues(const Event& event, Scene& scene, float beat);

// Sets the texts of the event's effect's font textures, in the effect's order; their
// placeholders show `currentBeat`, the frame's beat.
void updateTexts(Event& event, float beat, Event* parent, float currentBeat);

// The animation a scene's model plays, from the event's animation tracks.
struct AnimationSelection {
    int32_t index = 0;     // one animation with a skeleton, a bit mask of animations without
    float position = 0.0f; // 0 to 1 through the animation
};
AnimationSelection animationSelection(const Event& event, float beat);
// fmod(position, 1) mapped onto [start / divider, end / divider]; a divider of 0 counts as 1.
float animationPosition(float position, float start, float end, float divider);

// Truncation toward zero that saturates, and gives 0 for NaN, where a plain cast is undefined.
int32_t truncateToInt32(float value);

} // namespace beatline
