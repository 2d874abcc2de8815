#include "production/Demo.h"

#include "content/ContentError.h"
#include "content/Json.h"
#include "production/ProjectText.h"
#include "render/PixelBudget.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace beatline {

namespace {

// Counts objects for the progress frames: the first object read reports 0.
class ProgressCounter {
  public:
    ProgressCounter(const LoadingProgress& progress, uint64_t total) : progress_(progress), total_(total) {}
    void objectRead() {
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

// One collection of the Demo: its key (the project form's key and the name in messages),
// where it lives, and when the project form creates its objects (what others name first).
template <class T> struct Collection {
    using Object = T;
    const char* key;
    std::vector<std::unique_ptr<T>> Demo::*objects;
    int project_order;
};

// Every collection in package order, which is also the order of the package's
// reference fix-ups (events, effects, event groups, font textures, scenes). Adding a
// kind of content is one entry here and one member in the Demo.
constexpr auto kCollections = std::make_tuple(
    Collection<Event>{"events", &Demo::events, 10}, Collection<Effect>{"effects", &Demo::effects, 7},
    Collection<ShaderProgram>{"shaders", &Demo::shaders, 1},
    Collection<Texture>{"textures", &Demo::textures, 0},
    Collection<AudioSample>{"audio_samples", &Demo::audio_samples, 8},
    Collection<EventGroup>{"event_groups", &Demo::event_groups, 9},
    Collection<Font>{"fonts", &Demo::fonts, 2},
    Collection<FontTexture>{"font_textures", &Demo::font_textures, 3},
    Collection<Data>{"datas", &Demo::datas, 4}, Collection<Model>{"models", &Demo::models, 5},
    Collection<Scene>{"scenes", &Demo::scenes, 6});
constexpr int kCollectionCount = int(std::tuple_size_v<decltype(kCollections)>);

template <class F> void forEachCollection(F&& visit) {
    std::apply([&](const auto&... collection) { (visit(collection), ...); }, kCollections);
}

template <class T>
concept HasPackageReferences = requires(T& object, const IdMap& ids) {
    object.resolveReferences(ids);
};
template <class T>
concept HasProjectReferences = requires(T& object, const Json& value, const NameIndex& names) {
    object.resolveNames(value, names);
};

// Project-form references name a program by its fragment shader file, everything else by its name.
const std::string& referenceName(const ShaderProgram& program) {
    return program.fragment_shader_filename;
}
template <class T> const std::string& referenceName(const T& object) {
    return object.name;
}

} // namespace

uint64_t Demo::objectCount() const {
    uint64_t count = 0;
    forEachCollection([&](const auto& collection) { count += (this->*collection.objects).size(); });
    return count;
}

bool Demo::drawsWith(const ShaderProgram& program) const {
    return std::any_of(effects.begin(), effects.end(),
                       [&](const auto& effect) { return effect->program == &program; });
}

void Demo::fromBinary(PackageIn& in) {
    pixel_budget = PixelBudget();
    const PixelBudgetScope pixelScope(pixel_budget);
    total_objects = in.readU64("total object count");
    ProgressCounter counter(progress, total_objects);
    IdMap ids;

    forEachCollection([&](const auto& collection) {
        using T = typename std::decay_t<decltype(collection)>::Object;
        auto& list = this->*collection.objects;
        const uint64_t count = in.readCount(collection.key, kMinObjectSize);
        list.reserve(list.size() + size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t id = in.readU64("object id");
            auto object = std::make_unique<T>(in);
            ids.add(id, object.get());
            list.push_back(std::move(object));
            counter.objectRead();
        }
    });

    music = std::make_shared<const ByteBuffer>(in.readBlob("music"));

    forEachCollection([&](const auto& collection) {
        using T = typename std::decay_t<decltype(collection)>::Object;
        if constexpr (HasPackageReferences<T>)
            for (auto& object : this->*collection.objects)
                object->resolveReferences(ids);
    });

    end_beat = in.readF32("end beat");
    bpm = in.readF32("tempo");
    beat_offset = in.readF32("beat offset");
    counter.finished();
}

void Demo::toBinary(PackageOut& out) const {
    forEachCollection([&](const auto& collection) {
        for (const auto& object : this->*collection.objects)
            out.assignId(object.get());
    });
    out.writeU64(objectCount());
    forEachCollection([&](const auto& collection) {
        const auto& list = this->*collection.objects;
        out.writeU64(list.size());
        for (const auto& object : list) {
            out.writeU64(out.idOf(object.get()));
            object->toBinary(out);
        }
    });
    music->toBinary(out);
    out.writeF32(end_beat);
    out.writeF32(bpm);
    out.writeF32(beat_offset);
}

Json Demo::toJson(const SideFiles* external) const {
    Json value = Json::object();
    forEachCollection([&](const auto& collection) {
        Json array = Json::array();
        for (const auto& object : this->*collection.objects)
            array.push_back(object->toJson(external));
        value[collection.key] = std::move(array);
    });
    putBlob(value, "music", kMusicFile, *music, external);
    value["end_beat"] = double(end_beat);
    value["bpm"] = double(bpm);
    value["beat_offset"] = double(beat_offset);
    return projectFormOf(value);
}

void Demo::fromJson(const Json& projectForm, const SideFiles& files) {
    const Json value = packageTextsOf(projectForm);
    pixel_budget = PixelBudget();
    const PixelBudgetScope pixelScope(pixel_budget);
    total_objects = 0;
    forEachCollection([&](const auto& collection) {
        total_objects += uint64_t(std::max<int64_t>(0, jsonSize(jsonMember(value, collection.key))));
    });
    ProgressCounter counter(progress, total_objects);

    // Where each collection's project elements start in its list, for the fix-ups.
    std::map<std::string_view, size_t> firstRead;
    NameIndex names;
    for (int order = 0; order < kCollectionCount; ++order) {
        forEachCollection([&](const auto& collection) {
            using T = typename std::decay_t<decltype(collection)>::Object;
            if (collection.project_order != order) return;
            auto& list = this->*collection.objects;
            firstRead[collection.key] = list.size();
            const Json& array = jsonMember(value, collection.key);
            if (!array.is_array()) return;
            for (const Json& element : array) {
                auto object = std::make_unique<T>(element, files);
                names.add<T>(referenceName(*object), object.get());
                // Effects know scenes only by the face they draw.
                if constexpr (std::is_base_of_v<EffectScene, T>)
                    names.add<EffectScene>(referenceName(*object), object.get());
                list.push_back(std::move(object));
                counter.objectRead();
            }
        });
    }

    // Each object resolves against the element it was made from, so objects that share
    // a name keep their own references; only lookups by a shared name find the later one.
    forEachCollection([&](const auto& collection) {
        using T = typename std::decay_t<decltype(collection)>::Object;
        if constexpr (HasProjectReferences<T>) {
            auto& list = this->*collection.objects;
            const Json& array = jsonMember(value, collection.key);
            const size_t first = firstRead[collection.key];
            for (size_t i = first; i < list.size(); ++i)
                list[i]->resolveNames(array[i - first], names);
        }
    });

    music = takeSharedBlob(value, "music", kMusicFile, files);
    end_beat = float(jsonFloat(value, "end_beat"));
    bpm = float(jsonFloat(value, "bpm"));
    beat_offset = float(jsonFloat(value, "beat_offset"));
    counter.finished();
}

} // namespace beatline
