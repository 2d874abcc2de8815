/*
 * Reads and writes an effect record as JSON or as a binary package, and turns its references into
 * pointers once every object exists. Binary reading keeps the raw ids in stored_ until
 * resolveReferences looks them up in the IdMap and clears them. JSON reading happens in two steps:
 * fromJson sets only the name and flags, then resolveNames reads the lists, program and scene from
 * the same value through the NameIndex. A reference that finds nothing is dropped from its list
 * with one warning.
 */
#include "render/Effect.h"

#include "content/Json.h"
#include "content/Log.h"
#include "render/FontTexture.h"
#include "render/ShaderProgram.h"
#include "render/Texture.h"

namespace beatline {

namespace {

void reportMissing(const std::string& effect, const std::string& missing, const char* consequence) {
    logFormat(LogLevel::Warning, LogTopic::Reference, "render", "Effect \"%s\": no %s; %s", effect.c_str(),
              missing.c_str(), consequence);
}

// Reads a count, then that many references, in the layout that writeReferences writes.
std::vector<uint64_t> readIds(PackageIn& in, const char* what) {
    const uint64_t count = in.readCount(what, 8);
    std::vector<uint64_t> ids;
    ids.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        ids.push_back(in.readReference(what));
    return ids;
}

// Keeps the found objects in id order. Each id that finds nothing gets one warning and is skipped,
// so the result can be shorter than `ids`.
template <class T>
std::vector<T*> resolveIds(const std::vector<uint64_t>& ids, const IdMap& map, const std::string& effect,
                           const char* what) {
    std::vector<T*> objects;
    for (uint64_t id : ids) {
        if (T* object = map.find<T>(id))
            objects.push_back(object);
        else
            reportMissing(effect, std::string(what) + " with id " + std::to_string(id), "left out");
    }
    return objects;
}

template <class T>
std::vector<T*> resolveNameList(const Json& list, const NameIndex& names, const std::string& effect,
                                const char* what) {
    std::vector<T*> objects;
    // Anything but an array gives an empty list with no warning.
    if (!list.is_array()) return objects;
    for (const Json& entry : list) {
        const std::string targetName = jsonString(entry);
        if (T* object = names.find<T>(targetName))
            objects.push_back(object);
        else
            reportMissing(effect, std::string(what) + " named \"" + targetName + "\"", "left out");
    }
    return objects;
}

// Lists objects by name, the key that resolveNameList looks them up by.
template <class T> Json nameList(const std::vector<T*>& objects) {
    Json names = Json::array();
    for (const T* object : objects)
        names.push_back(object->name);
    return names;
}

// The count comes first as a u64, the form readIds expects.
template <class T> void writeReferences(PackageOut& out, const std::vector<T*>& objects) {
    out.writeU64(objects.size());
    for (const T* object : objects)
        out.writeReference(object);
}

} // namespace

Effect::Effect(PackageIn& in) {
    Effect::fromBinary(in);
}

Effect::Effect(const Json& value, const SideFiles& files) {
    Effect::fromJson(value, files);
}

Effect::Effect(std::string effectName, ShaderProgram* effectProgram, Texture* texture, Effect* input,
               bool withFeedback, bool withScreenTexture)
    : program(effectProgram), name(std::move(effectName)), feedback(withFeedback),
      screen_texture(withScreenTexture) {
    if (texture) textures.push_back(texture);
    if (input) effects.push_back(input);
}

void Effect::resolveReferences(const IdMap& ids) {
    textures = resolveIds<Texture>(stored_.textures, ids, name, "texture");
    effects = resolveIds<Effect>(stored_.effects, ids, name, "input effect");
    font_textures = resolveIds<FontTexture>(stored_.font_textures, ids, name, "font texture");
    // An id of 0 means the record names no program, so only a nonzero id that finds nothing is
    // reported.
    program = ids.find<ShaderProgram>(stored_.program);
    if (!program && stored_.program != 0)
        reportMissing(name, "program with id " + std::to_string(stored_.program), "it draws nothing");
    scene = ids.find<EffectScene>(stored_.scene);
    if (!scene && stored_.scene != 0)
        reportMissing(name, "scene with id " + std::to_string(stored_.scene), "it draws as a 2D effect");
    // Clearing the ids means a second call would leave every list empty.
    stored_ = StoredIds();
}

void Effect::resolveNames(const Json& value, const NameIndex& names) {
    effects = resolveNameList<Effect>(jsonMember(value, "effects"), names, name, "input effect");
    textures = resolveNameList<Texture>(jsonMember(value, "textures"), names, name, "texture");
    font_textures =
        resolveNameList<FontTexture>(jsonMember(value, "font_textures"), names, name, "font texture");
    // An empty name means no scene and gets no warning; the program below is handled the same way.
    const std::string sceneName = jsonString(value, "scene");
    scene = names.find<EffectScene>(sceneName);
    if (!scene && !sceneName.empty())
        reportMissing(name, "scene named \"" + sceneName + "\"", "it draws as a 2D effect");
    const std::string programName = jsonString(value, "program");
    program = names.find<ShaderProgram>(programName);
    if (!program && !programName.empty())
        reportMissing(name, "program named \"" + programName + "\"", "it draws nothing");
}

Json Effect::toJson(const SideFiles*) const {
    // The program is written under its fragment shader filename, the name resolveNames looks it up
    // by.
    Json value = {{"name", name},
                  {"textures", nameList(textures)},
                  {"effects", nameList(effects)},
                  {"font_textures", nameList(font_textures)},
                  {"program", program ? program->fragment_shader_filename : std::string()},
                  {"feedback", feedback},
                  {"screen_texture", screen_texture}};
    if (scene) value["scene"] = scene->name;
    return value;
}

// The field order here must match fromBinary exactly: three reference lists, program, name, both
// flags, scene.
void Effect::toBinary(PackageOut& out) const {
    writeReferences(out, textures);
    writeReferences(out, effects);
    writeReferences(out, font_textures);
    out.writeReference(program);
    out.writeString(name);
    out.writeBool(feedback);
    out.writeBool(screen_texture);
    out.writeReference(scene);
}

// References are left alone here; resolveNames fills them in from the same value.
void Effect::fromJson(const Json& value, const SideFiles&) {
    name = jsonString(value, "name");
    feedback = jsonBool(value, "feedback");
    screen_texture = jsonBool(value, "screen_texture");
}

void Effect::fromBinary(PackageIn& in) {
    stored_.textures = readIds(in, "effect textures");
    stored_.effects = readIds(in, "input effects");
    stored_.font_textures = readIds(in, "effect font textures");
    stored_.program = in.readReference("effect program");
    name = in.readString("effect name");
    feedback = in.readBool("effect feedback flag");
    screen_texture = in.readBool("effect screen_texture flag");
    stored_.scene = in.readReference("effect scene");
}

} // namespace beatline
