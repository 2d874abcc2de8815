#pragma once

#include "content/ISerializable.h"
#include "content/ObjectMaps.h"
#include "timeline/Track.h"

#include <cstdint>
#include <string>

namespace beatline {

class AudioSample;
class Effect;
class EventGroup;

// Event types; an event of any other type keeps only its type and tracks.
inline constexpr int32_t kEffectEvent = 1; // shows its effect
inline constexpr int32_t kSampleEvent = 2; // starts its sound sample
inline constexpr int32_t kGroupEvent = 3;  // replays its group's members, shifted in time

// One entry of the timeline: a beat range, what happens while the current beat lies in
// it, and named tracks of control points that drive the effect's uniforms, texts,
// camera, light and animation.
class Event : public ISerializable {
  public:
    int32_t type = 0;
    Effect* effect = nullptr;      // type 1
    AudioSample* sample = nullptr; // type 2
    float start_beat = 0.0f;
    float end_beat = 0.0f; // a sample event always ends one beat after its start
    std::string name;      // group events address a member's tracks by it
    TrackMap tracks;
    EventGroup* group = nullptr; // type 3
    bool visible = true;         // the top-level dispatch skips invisible events

    // The package id of the type's reference, as read, until resolveReferences
    // replaces it by the object. The project form's names are resolved straight
    // from the JSON value.
    uint64_t reference_id = 0;

    Event() = default;
    explicit Event(PackageIn& in) { Event::fromBinary(in); }
    Event(const Json& value, const SideFiles& files) { Event::fromJson(value, files); }

    Json toJson(const SideFiles* external) const override; // events have no side files
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;

    // Package fix-up: the stored id of the type's reference becomes the object read
    // with that id; an id the package lacks leaves the reference empty.
    void resolveReferences(const IdMap& ids);
    // Project fix-up: "effect", "audio_sample" or "group" of `value` by name; a name
    // no object bears, or an empty one, leaves the reference empty.
    void resolveNames(const Json& value, const NameIndex& names);

    // Whether the dispatch runs the event at `beat`: the end beat is excluded.
    bool isActiveAt(float beat) const { return start_beat <= beat && beat < end_beat; }
    // Whether tracks evaluate at `beat` rather than give their fallback: both ends included.
    bool covers(float beat) const { return !(beat < start_beat || beat > end_beat); }

    // The track named `trackName`, or null.
    const Track* findTrack(std::string_view trackName) const;
};

} // namespace beatline
