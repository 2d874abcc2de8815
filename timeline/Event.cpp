/*
 * Reads and writes an event in two forms, a binary package record and a project JSON object, and
 * then ties its reference to the object it names. fromBinary keeps only the package id in
 * reference_id, and resolveReferences later turns it into the effect, sample or group pointer of
 * the event's type. fromJson reads no reference; resolveNames takes the name from the same JSON
 * value afterwards. In both forms a type outside 1 to 3 carries only its type and tracks, and a
 * reference that finds nothing stays null and logs a warning.
 */
#include "timeline/Event.h"

#include "audio/AudioSample.h"
#include "content/Json.h"
#include "content/Log.h"
#include "render/Effect.h"
#include "timeline/EventGroup.h"

namespace beatline {

namespace {

// Smallest stored track: an empty name's length, mode, repeat flag and point count.
constexpr size_t kMinTrackSize = 8 + 4 + 1 + 8;

// The package keeps the type in one byte. A type that does not fit is written as 0,
// which, like it, does nothing, so the record stays readable.
uint8_t packageType(int32_t type) {
    // Example: type 300 is written as 0, and fromBinary then reads only the type and tracks.
    return type >= 0 && type <= 255 ? uint8_t(type) : 0;
}

// The JSON key holding each type's reference name, the same keys resolveNames reads back. Other
// types have none, and toJson then writes only type and name.
const char* referenceKey(int32_t type) {
    switch (type) {
    case kEffectEvent:
        return "effect";
    case kSampleEvent:
        return "audio_sample";
    case kGroupEvent:
        return "group";
    default:
        return nullptr;
    }
}

// The dispatch skips an event whose reference is empty; this line says why.
void reportMissing(const Event& event, const char* what, const std::string& reference) {
    logFormat(LogLevel::Warning, LogTopic::Reference, "timeline", "Event \"%s\": no %s %s; it does nothing",
              event.name.c_str(), what, reference.c_str());
}

template <class T> T* findId(const Event& event, const IdMap& ids, uint64_t id, const char* what) {
    T* object = ids.find<T>(id);
    if (!object) reportMissing(event, what, "with id " + std::to_string(id));
    return object;
}

// An empty name refers to nothing, even when some object bears it.
template <class T>
T* findName(const Event& event, const NameIndex& names, const Json& value, const char* what) {
    // `what` serves both as the JSON key read and as the word in the warning.
    const std::string name = jsonString(value, what);
    T* object = name.empty() ? nullptr : names.find<T>(name);
    if (!object) reportMissing(event, what, "named \"" + name + "\"");
    return object;
}

} // namespace

const Track* Event::findTrack(std::string_view trackName) const {
    auto it = tracks.find(trackName);
    return it == tracks.end() ? nullptr : &it->second;
}

void Event::toBinary(PackageOut& out) const {
    const uint8_t storedType = packageType(type);
    out.writeU8(storedType);
    // The count comes first so fromBinary knows how many name and track pairs follow.
    out.writeU64(tracks.size());
    for (const auto& [trackName, track] : tracks) {
        out.writeString(trackName);
        track.toBinary(out);
    }
    // Switching on the stored byte keeps the record consistent with what fromBinary will read: a
    // type written as 0 writes nothing further.
    switch (storedType) {
    case kEffectEvent:
        // The field order must match fromBinary: visibility, reference, start, end, name.
        out.writeBool(visible);
        out.writeReference(effect);
        out.writeF32(start_beat);
        out.writeF32(end_beat);
        out.writeString(name);
        break;
    case kSampleEvent:
        // A sample writes no end beat; fromBinary sets it to start + 1.
        out.writeBool(visible);
        out.writeReference(sample);
        out.writeF32(start_beat);
        out.writeString(name);
        break;
    case kGroupEvent:
        out.writeBool(visible);
        out.writeReference(group);
        out.writeF32(start_beat);
        out.writeF32(end_beat);
        out.writeString(name);
        break;
    default:
        break;
    }
}

void Event::fromBinary(PackageIn& in) {
    type = in.readU8("event type");
    // kMinTrackSize goes to readCount with the count as the least number of bytes each track
    // takes.
    const uint64_t trackCount = in.readCount("track count", kMinTrackSize);
    tracks.clear();
    for (uint64_t i = 0; i < trackCount; ++i) {
        std::string trackName = in.readString("track name");
        Track track;
        track.fromBinary(in);
        // A name stored twice: the later track replaces the earlier one.
        tracks.insert_or_assign(std::move(trackName), std::move(track));
    }
    // Other types stop after the tracks, matching toBinary, which writes nothing more for them.
    if (type < kEffectEvent || type > kGroupEvent) return;
    visible = in.readBool("event visibility");
    // Only the id is kept; the typed pointer stays unset until resolveReferences.
    reference_id = in.readReference("event reference");
    start_beat = in.readF32("event start beat");
    if (type == kSampleEvent)
        end_beat = start_beat + 1.0f;
    else
        end_beat = in.readF32("event end beat");
    name = in.readString("event name");
}

Json Event::toJson(const SideFiles*) const {
    Json value = {{"type", type}, {"name", name}};
    const char* key = referenceKey(type);
    if (!key) return value;
    value["visible"] = visible ? "true" : "false";
    if (type == kEffectEvent)
        value[key] = effect ? effect->name : std::string();
    else if (type == kSampleEvent)
        value[key] = sample ? sample->name : std::string();
    else
        value[key] = group ? group->name : std::string();
    // A sample stores its single beat under "beat", and reading derives its end.
    if (type == kSampleEvent) {
        value["beat"] = double(start_beat);
    } else {
        value["start_beat"] = double(start_beat);
        value["end_beat"] = double(end_beat);
    }
    Json trackValues = Json::object();
    for (const auto& [trackName, track] : tracks)
        trackValues[trackName] = track.toJson();
    value["control_points"] = std::move(trackValues);
    return value;
}

void Event::fromJson(const Json& value, const SideFiles&) {
    // A missing "type" means an effect event.
    type = jsonHas(value, "type") ? jsonInt32(value, "type", 0) : kEffectEvent;
    name = jsonString(value, "name");
    // Written as "true"/"false"; a hand-written boolean means the same.
    const Json& shown = jsonMember(value, "visible");
    visible = !jsonHas(value, "visible") || shown == true || shown == "true";
    // For a type outside 1 to 3 the beats keep the values they held.
    if (type == kSampleEvent) {
        start_beat = float(jsonFloat(value, "beat"));
        end_beat = start_beat + 1.0f;
    } else if (type == kEffectEvent || type == kGroupEvent) {
        start_beat = float(jsonFloat(value, "start_beat"));
        end_beat = float(jsonFloat(value, "end_beat"));
    }
    tracks.clear();
    const Json& trackValues = jsonMember(value, "control_points");
    if (trackValues.is_object())
        for (const auto& [trackName, trackValue] : trackValues.items())
            tracks[trackName].fromJson(trackValue);
}

void Event::resolveReferences(const IdMap& ids) {
    // Only the pointer matching the type is set; the others keep whatever they held.
    if (type == kEffectEvent) effect = findId<Effect>(*this, ids, reference_id, "effect");
    if (type == kSampleEvent) sample = findId<AudioSample>(*this, ids, reference_id, "sample");
    if (type == kGroupEvent) group = findId<EventGroup>(*this, ids, reference_id, "group");
}

void Event::resolveNames(const Json& value, const NameIndex& names) {
    if (type == kEffectEvent) effect = findName<Effect>(*this, names, value, "effect");
    if (type == kSampleEvent) sample = findName<AudioSample>(*this, names, value, "audio_sample");
    if (type == kGroupEvent) group = findName<EventGroup>(*this, names, value, "group");
}

} // namespace beatline
