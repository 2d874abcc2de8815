#pragma once

#include "audio/AudioSample.h"
#include "content/ByteBuffer.h"
#include "content/Data.h"
#include "content/ObjectMaps.h"
#include "render/Effect.h"
#include "render/Font.h"
#include "render/FontTexture.h"
#include "render/PixelBudget.h"
#include "render/ShaderProgram.h"
#include "render/Texture.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "timeline/Event.h"
#include "timeline/EventGroup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace beatline {

// Called after every object read and once more at the end with (total, total).
using LoadingProgress = std::function<void(uint64_t read, uint64_t total)>;

// The root of a production: ordered collections of content, the music and the timing.
// It only holds things: reading, writing and the reference fix-ups are driven by one
// table of its collections (Demo.cpp); drawing and playing live with the timeline,
// render and audio, which get the collections they need as arguments.
// Collections keep package order; every stage that walks them walks that order.
class Demo : public ISerializable {
  public:
    std::vector<std::unique_ptr<Event>> events;
    std::vector<std::unique_ptr<Effect>> effects;
    ShaderList shaders;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::unique_ptr<AudioSample>> audio_samples;
    std::vector<std::unique_ptr<EventGroup>> event_groups;
    std::vector<std::unique_ptr<Font>> fonts;
    std::vector<std::unique_ptr<FontTexture>> font_textures;
    std::vector<std::unique_ptr<Data>> datas;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<Scene>> scenes;

    // Empty: no music. Shared, since read from its file it is the memo's copy (see takeSharedBlob).
    std::shared_ptr<const ByteBuffer> music = std::make_shared<const ByteBuffer>();
    float end_beat = 480.0f;    // the player stops after this beat
    float bpm = 130.0f;         // beats per minute of the beat clock
    float beat_offset = 0.5f;   // beats subtracted by the beat clock
    uint64_t total_objects = 0; // the progress total as stored
    // What reading left of the production's pixel memory; preparing decodes its images within it.
    PixelBudget pixel_budget;

    // Called while reading, by both forms; may be empty.
    LoadingProgress progress;

    Demo() = default;
    Demo(PackageIn& in, LoadingProgress onProgress) : progress(std::move(onProgress)) {
        Demo::fromBinary(in);
    }
    Demo(const Json& value, const SideFiles& files, LoadingProgress onProgress)
        : progress(std::move(onProgress)) {
        Demo::fromJson(value, files);
    }

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    uint64_t objectCount() const;
    // Whether an effect draws with `program`; one that none draws with is there to be
    // included by others (a library).
    bool drawsWith(const ShaderProgram& program) const;

    static constexpr const char* kMusicFile = "resources/music.mp3";
};

} // namespace beatline
