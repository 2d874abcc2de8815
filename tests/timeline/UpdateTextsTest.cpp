#include "render/Effect.h"
#include "render/FontTexture.h"
#include "timeline/Evaluation.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

std::unique_ptr<FontTexture> fontTexture(const std::string& name, int32_t charsPerBeat) {
    auto text = std::make_unique<FontTexture>();
    text->name = name;
    text->width = 64;
    text->height = 16;
    text->chars_per_beat = charsPerBeat;
    text->createSurface();
    return text;
}

// Each font texture of the effect gets the text of the track named after it, typed at
// its own speed, with placeholders showing the frame's beat; outside the event, none.
TEST(UpdateTexts, EachFontTextureGetsItsOwnTrack) {
    auto typed = fontTexture("typed", 1);
    auto whole = fontTexture("whole", -1);
    auto silent = fontTexture("silent", -1);
    Effect effect("text", nullptr, nullptr, nullptr, false, false);
    effect.font_textures = {typed.get(), whole.get(), silent.get()};
    Event event;
    event.type = kEffectEvent;
    event.effect = &effect;
    event.start_beat = 10;
    event.end_beat = 30;
    event.tracks["typed"].control_points = {{0, 0, "Hello"}, {10, 0, "Hello"}};
    event.tracks["whole"].control_points = {{0, 0, "beat <IBEAT>"}};

    std::string buffer;
    updateTexts(event, 15.0f, nullptr, 15.0f, buffer);
    EXPECT_EQ(typed->current_text, "Hel"); // halfway: floor(0.5 x 5 x 1) + 1 characters
    EXPECT_EQ(whole->current_text, "beat 15");
    EXPECT_EQ(silent->current_text, "");

    updateTexts(event, 31.0f, nullptr, 31.0f, buffer);
    EXPECT_EQ(typed->current_text, "");
    EXPECT_EQ(whole->current_text, "");
    EXPECT_EQ(event.tracks.size(), 2u) << "the silent texture's track is not made";
}

} // namespace
