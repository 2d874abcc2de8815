#pragma once

#include "render/SceneValues.h"
#include "render/ShaderProgram.h"
#include "timeline/Event.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace beatline {

struct UploadedText;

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
// Outside the event, with no such track, or with no point at or before the beat, the
// text is empty.
void textAt(const Event& event, std::string_view trackName, float beat, int32_t speed, float currentBeat,
            std::string& text);
std::string textAt(const Event& event, std::string_view trackName, float beat, int32_t speed,
                   float currentBeat);

// What the effect's declared uniform `uniform` gets for `event` at `beat`. With a
// parent (the group event replaying `event`) whose track "<event name>.<uniform>"
// exists, that track decides alone, evaluated at the matching beat of the parent;
// otherwise the event's own track. Outside the event, without a deciding track and for
// one without points: `defaultValue`.
float uniformValue(const Event& event, std::string_view uniform, float defaultValue, float beat,
                   const Event* parent);

// The text a font texture named `fontTexture` with typing speed `speed` shows for
// `event` at `beat`, with the same parent override as uniformValue.
void fontTextureText(const Event& event, std::string_view fontTexture, int32_t speed, float beat,
                     const Event* parent, float currentBeat, std::string& text);

// The value of every declared float uniform of `program` for `event` at `beat`, in the
// program's order, written into `values` (whose capacity is reused), so that the draw
// sets each one and none keeps a value from another event.
void uniformValues(const Event& event, const ShaderProgram& program, float beat, const Event* parent,
                   std::vector<float>& values);

// What the event's scene tracks give its scene at `beat`: the nine camera tracks (a
// field without its track keeps the camera record's value), "ldD" (50 without it) for
// the light's orthographic box, "ldX", "ldY", "ldZ" for the light's place in light
// distances from the camera, and the animation the model plays (animationSelection).
SceneValues sceneValues(const Event& event, float beat);

// Shows in `texts`, the event's effect's font textures as its draw keeps them, the text
// each gets from the event; their placeholders show `currentBeat`, the frame's beat.
// `buffer` is working space whose capacity is reused, so a steady text costs neither an
// allocation nor a render.
void updateTexts(const Event& event, float beat, const Event* parent, float currentBeat,
                 const std::vector<UploadedText*>& texts, std::string& buffer);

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
