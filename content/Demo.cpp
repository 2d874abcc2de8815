/*
 * Reads and writes a whole production in both forms, collection by collection, and reports
 * progress as objects arrive. The package form puts a numeric id before each record and links
 * references through one IdMap after all collections are read. The project form links by name
 * through a NameMap per class, reading each collection before the ones that refer to it. Models
 * and scenes are refused when any are present and always written as empty. Both readers finish by
 * creating the sound texture and reporting completion.
 */
#include "content/Demo.h"

#include "audio/SoundAnalysis.h"
#include "content/ContentError.h"
#include "content/Json.h"

#include <algorithm>

namespace beatline {

namespace {

// Counts objects for the progress frames: the first object read reports 0.
class ProgressCounter {
public:
    // Keeps a reference to the callback, so the callback must outlive the counter; an empty
    // callback silences every report.
    ProgressCounter(const LoadingProgress& progress, uint64_t total) : progress_(progress), total_(total) {}
    void objectRead() {
        // Reports before counting, so with 3 objects the frames read 0/3, 1/3 and 2/3, and
        // finished() adds 3/3.
        if (progress_) progress_(read_, total_);
        ++read_;
    }
    void finished() const {
        if (progress_) progress_(total_, total_);
    }

private:
    const LoadingProgress& progress_;
    uint64_t total_;
    uint64_t read_ = 0;
};

// Every record starts with at least its 8-byte id, which bounds a count by the bytes left.
constexpr size_t kMinObjectSize = 8;

template <class T>
void readCollection(PackageIn& in, const char* name, std::vector<std::unique_ptr<T>>& list, IdMap& ids,
                    ProgressCounter& counter) {
    const uint64_t count = in.readCount(name, kMinObjectSize);
    // Appends to the list rather than replacing it, so the reserve grows the existing capacity by
    // the count.
    list.reserve(list.size() + size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        // Each record is preceded by its id, which is registered with the new object so that later
        // reference resolution can find it.
        const uint64_t id = in.readU64("object id");
        auto object = std::make_unique<T>(in);
        ids.add(id, object.get());
        list.push_back(std::move(object));
        counter.objectRead();
    }
}

// A collection whose class this player does not know yet: refused rather than misread.
void refuseCollection(PackageIn& in, const char* name) {
    const uint64_t count = in.readCount(name, kMinObjectSize);
    // An empty collection passes, so packages that hold none of these still load.
    if (count != 0)
        throw ContentError("This player cannot read " + std::string(name) + " yet (the package holds " +
                           std::to_string(count) + ")");
}

template <class T> void writeCollection(PackageOut& out, const std::vector<std::unique_ptr<T>>& list) {
    out.writeU64(list.size());
    for (const auto& object : list) {
        // The id comes from assignIds, which must already have run for every collection so that
        // ids referred to across records exist.
        out.writeU64(out.idOf(object.get()));
        object->toBinary(out);
    }
}

template <class T> void assignIds(PackageOut& out, const std::vector<std::unique_ptr<T>>& list) {
    for (const auto& object : list) out.assignId(object.get());
}

template <class T> Json jsonArray(const std::vector<std::unique_ptr<T>>& list, const SideFiles* external) {
    // Starts from an empty array, so an empty list still writes [].
    Json array = Json::array();
    for (const auto& object : list) array.push_back(object->toJson(external));
    return array;
}

// Project-form references name a program by its fragment shader file, everything else by its name.
const std::string& referenceName(const ShaderProgram& program) { return program.fragment_shader_filename; }
template <class T> const std::string& referenceName(const T& object) { return object.name; }

template <class T>
void readJsonCollection(const Json& array, const SideFiles& files, std::vector<std::unique_ptr<T>>& list,
                        NameMap<T>& names, ProgressCounter& counter) {
    // A missing or non-array key reads as an empty collection.
    if (!array.is_array()) return;
    for (const Json& element : array) {
        auto object = std::make_unique<T>(element, files);
        // Registers the object under the name that other collections use to refer to it; for
        // shader programs this is the fragment shader file.
        names.add(referenceName(*object), object.get());
        list.push_back(std::move(object));
        counter.objectRead();
    }
}

// jsonSize gives -1 for a missing key, so only a non-empty array or object is refused.
void refuseJsonCollection(const Json& value, const char* key) {
    if (jsonSize(jsonMember(value, key)) > 0)
        throw ContentError("This player cannot read " + std::string(key) + " yet (the project holds " +
                           std::to_string(jsonSize(jsonMember(value, key))) + ")");
}

// Lists every collection key, models and scenes included. toJson first writes each as an empty
// array, and fromJson sums their sizes to get the progress total.
constexpr const char* kCollectionKeys[] = {"events", "effects", "shaders", "textures", "audio_samples", "event_groups",
                                           "fonts", "font_textures", "datas", "models", "scenes"};

} // namespace

// Models and scenes are left out of the count, matching toBinary, which writes both as empty.
uint64_t Demo::objectCount() const {
    return events.size() + effects.size() + shaders.size() + textures.size() + audio_samples.size() +
           event_groups.size() + fonts.size() + font_textures.size() + datas.size();
}

void Demo::fromBinary(PackageIn& in) {
    // The stored total only drives the progress frames and is taken as given, not compared with
    // the collections actually read.
    total_objects = in.readU64("total object count");
    ProgressCounter counter(progress, total_objects);
    IdMap ids;

    // The collections are read in the same fixed order that toBinary writes them.
    readCollection(in, "events", events, ids, counter);
    readCollection(in, "effects", effects, ids, counter);
    readCollection(in, "shaders", shaders, ids, counter);
    readCollection(in, "textures", textures, ids, counter);
    readCollection(in, "audio_samples", audio_samples, ids, counter);
    readCollection(in, "event_groups", event_groups, ids, counter);
    readCollection(in, "fonts", fonts, ids, counter);
    readCollection(in, "font_textures", font_textures, ids, counter);
    readCollection(in, "datas", datas, ids, counter);
    refuseCollection(in, "models");
    refuseCollection(in, "scenes");

    // The music blob follows the last collection and the two refused ones.
    music = std::make_unique<ByteBuffer>(in.readBlob("music"));

    // References, class by class: events, effects, event groups, font textures, scenes.
    for (auto& event : events) event->resolveReferences(ids);
    for (auto& effect : effects) effect->resolveReferences(ids);
    for (auto& group : event_groups) group->resolveReferences(ids);
    // A font texture holds only its font's id: the container resolves it.
    for (auto& text : font_textures)
        text->attachFont(ids.find<Font>(text->font_id), "with id " + std::to_string(text->font_id));

    // The three timing floats close the record, in the order toBinary writes them.
    end_beat = in.readF32("end beat");
    bpm = in.readF32("tempo");
    beat_offset = in.readF32("beat offset");
    // The sound texture is kept in neither form; each read creates a fresh one at the fixed size.
    sound_texture = std::make_unique<Texture>(kSoundTextureWidth, kSoundTextureHeight);
    counter.finished();
}

void Demo::toBinary(PackageOut& out) const {
    // Every object gets its id before any record is written, so references to collections written
    // later, such as events naming effects, already have ids.
    assignIds(out, events);
    assignIds(out, effects);
    assignIds(out, shaders);
    assignIds(out, textures);
    assignIds(out, audio_samples);
    assignIds(out, event_groups);
    assignIds(out, fonts);
    assignIds(out, font_textures);
    assignIds(out, datas);

    // The total comes first so that the reader can size its progress frames before any record.
    out.writeU64(objectCount());
    writeCollection(out, events);
    writeCollection(out, effects);
    writeCollection(out, shaders);
    writeCollection(out, textures);
    writeCollection(out, audio_samples);
    writeCollection(out, event_groups);
    writeCollection(out, fonts);
    writeCollection(out, font_textures);
    writeCollection(out, datas);
    out.writeU64(0); // models
    out.writeU64(0); // scenes
    music->toBinary(out);
    out.writeF32(end_beat);
    out.writeF32(bpm);
    out.writeF32(beat_offset);
}

Json Demo::toJson(const SideFiles* external) const {
    Json value = Json::object();
    // Collections not written below, models and scenes, stay as empty arrays.
    for (const char* key : kCollectionKeys) value[key] = Json::array();
    value["events"] = jsonArray(events, external);
    value["effects"] = jsonArray(effects, external);
    value["shaders"] = jsonArray(shaders, external);
    value["textures"] = jsonArray(textures, external);
    value["audio_samples"] = jsonArray(audio_samples, external);
    value["event_groups"] = jsonArray(event_groups, external);
    value["fonts"] = jsonArray(fonts, external);
    value["font_textures"] = jsonArray(font_textures, external);
    value["datas"] = jsonArray(datas, external);
    // With a side-file folder the music goes to kMusicFile; otherwise it is embedded under
    // "music".
    putBlob(value, "music", kMusicFile, *music, external);
    value["end_beat"] = double(end_beat);
    value["bpm"] = double(bpm);
    value["beat_offset"] = double(beat_offset);
    return value;
}

void Demo::fromJson(const Json& value, const SideFiles& files) {
    // Sums the elements of every key, models and scenes included. A missing or non-array key adds
    // nothing, because max clamps its -1 to 0.
    total_objects = 0;
    for (const char* key : kCollectionKeys) total_objects += uint64_t(std::max<int64_t>(0, jsonSize(jsonMember(value, key))));
    ProgressCounter counter(progress, total_objects);

    // The read order follows the references. Textures, programs, fonts and font textures come
    // before the effects that name them, and effects, samples and groups come before the events.
    NameMap<Texture> textureNames;
    readJsonCollection(jsonMember(value, "textures"), files, textures, textureNames, counter);
    NameMap<ShaderProgram> programFiles;
    readJsonCollection(jsonMember(value, "shaders"), files, shaders, programFiles, counter);
    NameMap<Font> fontNames;
    readJsonCollection(jsonMember(value, "fonts"), files, fonts, fontNames, counter);
    NameMap<FontTexture> fontTextureNames;
    // The list may already hold font textures, so the start is remembered; element i of the array
    // then lines up with object firstFontTexture + i.
    const size_t firstFontTexture = font_textures.size();
    readJsonCollection(jsonMember(value, "font_textures"), files, font_textures, fontTextureNames, counter);
    for (size_t i = firstFontTexture; i < font_textures.size(); ++i)
        font_textures[i]->resolveNames(jsonMember(value, "font_textures")[i - firstFontTexture], fontNames);
    NameMap<Data> dataNames;
    readJsonCollection(jsonMember(value, "datas"), files, datas, dataNames, counter);
    refuseJsonCollection(value, "models");
    refuseJsonCollection(value, "scenes");
    NameMap<Effect> effectNames;
    const size_t firstEffect = effects.size();
    readJsonCollection(jsonMember(value, "effects"), files, effects, effectNames, counter);
    // Each effect resolves against its own element, so one that shares its name with a
    // later effect still gets its inputs.
    for (size_t i = firstEffect; i < effects.size(); ++i)
        effects[i]->resolveNames(jsonMember(value, "effects")[i - firstEffect], effectNames, textureNames,
                                 programFiles, fontTextureNames);
    NameMap<AudioSample> sampleNames; // sample events name their sample
    readJsonCollection(jsonMember(value, "audio_samples"), files, audio_samples, sampleNames, counter);
    NameMap<EventGroup> groupNames;
    const size_t firstGroup = event_groups.size();
    readJsonCollection(jsonMember(value, "event_groups"), files, event_groups, groupNames, counter);
    NameMap<Event> eventNames;
    // Groups are read before events but resolved only after them, since a group names events and
    // an event names groups.
    const size_t firstEvent = events.size();
    readJsonCollection(jsonMember(value, "events"), files, events, eventNames, counter);

    // Each element resolves the object made from it, so events and groups that share a
    // name keep their own references; only lookups by a shared name find the later one.
    for (size_t i = firstEvent; i < events.size(); ++i)
        events[i]->resolveNames(jsonMember(value, "events")[i - firstEvent], effectNames, sampleNames, groupNames);
    for (size_t i = firstGroup; i < event_groups.size(); ++i)
        event_groups[i]->resolveNames(jsonMember(value, "event_groups")[i - firstGroup], eventNames);

    // The music is read the way putBlob wrote it: the embedded key first, else kMusicFile.
    music = std::make_unique<ByteBuffer>(takeBlob(value, "music", kMusicFile, files));
    // Under the lenient accessors, a missing timing key reads as 0.
    end_beat = float(jsonFloat(value, "end_beat"));
    bpm = float(jsonFloat(value, "bpm"));
    beat_offset = float(jsonFloat(value, "beat_offset"));
    sound_texture = std::make_unique<Texture>(kSoundTextureWidth, kSoundTextureHeight);
    counter.finished();
}

void Demo::prepareForRendering() {
    // Each program is rebuilt against the whole shader list, and all programs are rebuilt before
    // any effect creates its GL objects.
    for (auto& program : shaders) program->rebuild(&shaders);
    for (auto& effect : effects) effect->createGlObjects();
}

void Demo::warmUpEffects() {
    for (auto& effect : effects) effect->draw(UniformCallback(), false);
}

} // namespace beatline
