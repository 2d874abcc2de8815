/*
 * Generates starter content in memory: a drum-and-bass loop and a chime as 16-bit mono WAV bytes,
 * a binary glTF stage with a turning box, and the font and shader texts embedded at build time.
 * Both sounds are sampled at kRate into floats, which wave clamps, scales and wraps in a RIFF
 * header. GlbWriter gathers vertex, index and key data into one binary chunk, adding a buffer view
 * and an accessor for each block. Its finish then wraps the JSON description and that chunk into a
 * single GLB. Every call gives identical bytes, since the noise generator starts from a fixed
 * seed.
 */
#include "tools/TemplateAssets.h"

#include "content/Json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <stdexcept>

namespace beatline::tool {

// Written by CMake from the font file and from tools/templates/*.
extern const unsigned char kTemplateFont[];
extern const size_t kTemplateFontSize;
extern const std::map<std::string, std::string>& templateShaderTexts();

namespace {

// Sample rate of every generated sound, in samples per second; 0.8 seconds of chime is therefore
// 17640 samples.
constexpr int kRate = 22050;

// Appends the low `bytes` bytes of value, least significant first, as both the WAV and GLB headers
// store them: put(out, 0x1234, 2) appends 0x34 then 0x12.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> wave(const std::vector<float>& samples) {
    std::vector<uint8_t> out;
    // Two bytes per sample. The RIFF size that follows counts the 36 header bytes after it plus
    // the data, so one second of sound is 44100 data bytes and a RIFF size of 44136.
    const auto dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 1, 2); // mono
    put(out, kRate, 4);
    // Byte rate is samples per second times two bytes per mono sample; block align 2 and 16 bits
    // per sample follow.
    put(out, kRate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(out, dataBytes, 4);
    for (const float sample : samples)
        put(out, uint16_t(int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32000.0f))), 2);
    return out;
}

} // namespace

std::vector<uint8_t> synthesiseMusic(double bpm, int beats) {
    const double beatSeconds = 60.0 / bpm;
    // Truncated to whole samples: 130 bpm and 8 beats gives 8 × 0.4615 s × 22050 ≈ 81415 samples.
    const auto length = size_t(double(beats) * beatSeconds * kRate);
    std::vector<float> samples(length);
    constexpr double pi = std::numbers::pi;
    const double bassNotes[4] = {55.0, 55.0, 65.41, 49.0}; // A1 A1 C2 G1, one per bar
    uint32_t noise = 12345;
    double bassPhase = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / kRate;
        // The kick's phase below is the integral of a frequency that falls from 105 Hz toward 45
        // Hz, with a rate of 30 per second, while its level decays at a rate of 9 per second.
        const double beat = t / beatSeconds;
        const double inBeat = (beat - std::floor(beat)) * beatSeconds; // seconds since the beat
        // Kick: a falling sine on every beat.
        const double kick =
            std::sin(2.0 * pi * (45.0 * inBeat + 60.0 * (1.0 - std::exp(-inBeat * 30.0)) / 30.0)) *
            std::exp(-inBeat * 9.0);
        // Hi-hat: noise on the off-beats.
        noise = noise * 1664525u + 1013904223u;
        // Keeps the top 24 bits of the generator's state and maps them to [-1, 1).
        const double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
        // Seconds since the last off-beat: 0 at beat 2.5 and half a beat at beat 3.0, so the hat
        // decays from every half beat.
        const double offBeat = std::fmod(beat + 0.5, 1.0) * beatSeconds;
        const double hat = white * std::exp(-offBeat * 40.0) * 0.25;
        // Bass: a soft square following the bar.
        const double note = bassNotes[int(beat / 4.0) % 4];
        // The phase, counted in cycles, accumulates sample by sample, so the sine stays continuous
        // when the note changes.
        bassPhase += note / kRate;
        const double bass =
            std::tanh(3.0 * std::sin(2.0 * pi * bassPhase)) * 0.25 * (0.6 + 0.4 * std::exp(-inBeat * 4.0));
        // The mix is not normalised: any peak beyond ±1 is clipped by the clamp in wave.
        samples[i] = float(0.55 * kick + hat + bass);
    }
    return wave(samples);
}

std::vector<uint8_t> synthesiseChime() {
    const auto length = size_t(0.8 * kRate);
    std::vector<float> samples(length);
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / kRate;
        double value = 0.0;
        for (const auto& [frequency, level] : {std::pair{880.0, 0.5}, {1320.0, 0.3}, {2217.0, 0.15}})
            value += level * std::sin(2.0 * std::numbers::pi * frequency * t) * std::exp(-t * 5.0);
        // Ramps up linearly from silence over the first 2.5 ms, about 55 samples, then plays at
        // full level.
        samples[i] = float(value * std::min(1.0, t * 400.0));
    }
    return wave(samples);
}

namespace {

// Vertex and index data of one glTF mesh, appended to the binary chunk.
struct MeshData {
    std::vector<float> positions; // x y z
    std::vector<float> normals;
    std::vector<uint16_t> indices;
};

// An axis-aligned box from `low` to `high`, four vertices per face with its normal.
MeshData box(const float low[3], const float high[3]) {
    MeshData mesh;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // u and v are the other two axes in cyclic order, so u × v points along +axis; for
            // axis 1 (y), u is z and v is x.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float sign = side ? 1.0f : -1.0f;
            // Index of this face's first vertex. uint16 indices cap a mesh at 65536 vertices, far
            // above a box's 24.
            const auto first = uint16_t(mesh.positions.size() / 3);
            for (const auto& [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                float p[3];
                p[axis] = side ? high[axis] : low[axis];
                p[u] = a ? high[u] : low[u];
                p[v] = b ? high[v] : low[v];
                mesh.positions.insert(mesh.positions.end(), p, p + 3);
                float n[3] = {0.0f, 0.0f, 0.0f};
                n[axis] = sign;
                mesh.normals.insert(mesh.normals.end(), n, n + 3);
            }
            // Counter-clockwise seen from outside: u x v points along +axis.
            const uint16_t order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            // The -axis face uses the reversed winding, so it too is counter-clockwise seen from
            // outside; 36 indices make the box's 12 triangles.
            for (const uint16_t k : order[side])
                mesh.indices.push_back(uint16_t(first + k));
        }
    return mesh;
}

// Each accessor call pads the binary chunk, appends a block of values and adds one buffer view and
// one accessor pointing at it. mesh adds three accessors and one mesh entry. Callers must set
// document["meshes"] to an array before the first mesh call, as stageModel does, and call finish
// last.
class GlbWriter {
  public:
    Json document = {{"asset", {{"version", "2.0"}, {"generator", "beatline new"}}},
                     {"buffers", Json::array()},
                     {"bufferViews", Json::array()},
                     {"accessors", Json::array()}};

    template <class T>
    int accessor(const std::vector<T>& values, int componentType, const char* type, int count, int target,
                 Json minMax = Json()) {
        // Pads to a four-byte boundary, so every view's byte offset is a multiple of four.
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);
        const size_t offset = binary_.size();
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        binary_.insert(binary_.end(), bytes, bytes + values.size() * sizeof(T));
        // Every view points at buffer 0, the single binary chunk that finish describes.
        Json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}};
        if (target) view["target"] = target;
        document["bufferViews"].push_back(view);
        Json accessor = {{"bufferView", document["bufferViews"].size() - 1},
                         {"componentType", componentType},
                         {"count", count},
                         {"type", type}};
        // When given as an object, minMax adds its min and max keys to the accessor.
        if (minMax.is_object()) accessor.update(minMax);
        document["accessors"].push_back(accessor);
        return int(document["accessors"].size() - 1);
    }

    int mesh(const MeshData& data, int material) {
        // Bounds start at ±1e9 so the first vertex replaces them. Positions run x y z in turn, so
        // i % 3 picks the axis.
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < data.positions.size(); ++i) {
            low[i % 3] = std::min(low[i % 3], data.positions[i]);
            high[i % 3] = std::max(high[i % 3], data.positions[i]);
        }
        const int count = int(data.positions.size() / 3);
        const Json bounds = {{"min", {low[0], low[1], low[2]}}, {"max", {high[0], high[1], high[2]}}};
        const int position = accessor(data.positions, 5126, "VEC3", count, 34962, bounds);
        const int normal = accessor(data.normals, 5126, "VEC3", count, 34962);
        const int indices = accessor(data.indices, 5123, "SCALAR", int(data.indices.size()), 34963);
        document["meshes"].push_back(
            {{"primitives", Json::array({{{"attributes", {{"POSITION", position}, {"NORMAL", normal}}},
                                          {"indices", indices},
                                          {"material", material}}})}});
        return int(document["meshes"].size() - 1);
    }

    std::vector<uint8_t> finish() {
        while (binary_.size() % 4 != 0)
            binary_.push_back(0);
        document["buffers"].push_back({{"byteLength", binary_.size()}});
        std::string json = document.dump();
        // Padding the JSON chunk with spaces keeps it valid JSON while making its length a
        // multiple of four.
        while (json.size() % 4 != 0)
            json.push_back(' ');
        std::vector<uint8_t> out;
        put(out, 0x46546C67u, 4); // "glTF"
        put(out, 2, 4);
        // Total length is the 12-byte header, an 8-byte header for each of the two chunks, and
        // both chunks' data.
        put(out, uint32_t(12 + 8 + json.size() + 8 + binary_.size()), 4);
        put(out, uint32_t(json.size()), 4);
        put(out, 0x4E4F534Au, 4); // "JSON"
        out.insert(out.end(), json.begin(), json.end());
        put(out, uint32_t(binary_.size()), 4);
        put(out, 0x004E4942u, 4); // "BIN"
        out.insert(out.end(), binary_.begin(), binary_.end());
        return out;
    }

  private:
    std::vector<uint8_t> binary_;
};

} // namespace

std::vector<uint8_t> stageModel() {
    GlbWriter glb;
    glb.document["materials"] = Json::array(
        {{{"name", "ground"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.55, 0.6, 0.7, 1.0}}}}},
         {{"name", "box"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.55, 0.2, 1.0}}}}}});
    glb.document["meshes"] = Json::array();
    const float groundLow[3] = {-6.0f, -0.1f, -6.0f}, groundHigh[3] = {6.0f, 0.0f, 6.0f};
    const float boxLow[3] = {-0.75f, -0.75f, -0.75f}, boxHigh[3] = {0.75f, 0.75f, 0.75f};
    // The ground is a 12 × 0.1 × 12 slab whose top lies at y 0. The cube is 1.5 wide about the
    // origin, and its node lifts it by 0.75 so its bottom rests at y 0.
    const int ground = glb.mesh(box(groundLow, groundHigh), 0);
    const int cube = glb.mesh(box(boxLow, boxHigh), 1);
    glb.document["nodes"] =
        Json::array({{{"name", "ground"}, {"mesh", ground}},
                     {{"name", "box"}, {"mesh", cube}, {"translation", {0.0, 0.75, 0.0}}}});
    glb.document["scenes"] = Json::array({{{"name", "stage"}, {"nodes", {0, 1}}}});
    glb.document["scene"] = 0;

    // One turn about the vertical axis in two seconds, the box standing on the ground, so its
    // shadow starts right at its foot.
    std::vector<float> times, rotations;
    constexpr int kKeys = 9;
    for (int k = 0; k < kKeys; ++k) {
        // Nine keys at 0°, 45° and so on up to 360°, at times 0, 0.25 and so on up to 2 seconds. A
        // turn by a about y is the quaternion (0, sin(a/2), 0, cos(a/2)). The last key, (0, 0, 0,
        // -1), is the first key's orientation with the opposite sign, next to the seventh key's
        // (0, 0.38, 0, -0.92), so each step stays a 45° turn.
        const double angle = 2.0 * std::numbers::pi * k / (kKeys - 1);
        times.push_back(float(2.0 * k / (kKeys - 1)));
        rotations.insert(rotations.end(),
                         {0.0f, float(std::sin(angle / 2)), 0.0f, float(std::cos(angle / 2))});
    }
    const int input =
        glb.accessor(times, 5126, "SCALAR", kKeys, 0, {{"min", {times.front()}}, {"max", {times.back()}}});
    const int output = glb.accessor(rotations, 5126, "VEC4", kKeys, 0);
    glb.document["animations"] = Json::array(
        {{{"name", "turn"},
          {"samplers", Json::array({{{"input", input}, {"output", output}, {"interpolation", "LINEAR"}}})},
          {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}})}}});
    return glb.finish();
}

std::vector<uint8_t> templateFont() {
    // Copies the kTemplateFontSize embedded font bytes into a new vector.
    return std::vector<uint8_t>(kTemplateFont, kTemplateFont + kTemplateFontSize);
}

std::string templateShader(const std::string& file) {
    const auto& texts = templateShaderTexts();
    const auto it = texts.find(file);
    // An unknown file name throws logic_error naming it, instead of returning empty text.
    if (it == texts.end()) throw std::logic_error("no template shader " + file);
    return it->second;
}

} // namespace beatline::tool
