#include "render/Effect.h"
#include "render/FontTexture.h"
#include "render/UploadedTexture.h"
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

    // The pictures as a stage keeps them, without their GL copies.
    std::vector<UploadedText> kept;
    for (const FontTexture* record : effect.font_textures)
        kept.push_back({record, makeTextPicture(*record), {}, 0});
    const std::vector<UploadedText*> texts = {&kept[0], &kept[1], &kept[2]};

    std::string buffer;
    updateTexts(event, 15.0f, nullptr, 15.0f, texts, buffer);
    EXPECT_EQ(kept[0].picture.text, "Hel"); // halfway: floor(0.5 x 5 x 1) + 1 characters
    EXPECT_EQ(kept[1].picture.text, "beat 15");
    EXPECT_EQ(kept[2].picture.text, "");

    updateTexts(event, 31.0f, nullptr, 31.0f, texts, buffer);
    EXPECT_EQ(kept[0].picture.text, "");
    EXPECT_EQ(kept[1].picture.text, "");
    EXPECT_EQ(event.tracks.size(), 2u) << "the silent texture's track is not made";
}

} // namespace
