/*
 * Turns an event's named tracks into the numbers and strings a frame uses. evaluate interpolates
 * one track at a beat in Last value, Linear or Smooth mode, and textAt picks a text point, fills
 * its placeholders and types it out. uniformValue and fontTextureText put a replaying group
 * event's "<member>.<name>" track ahead of the member's own and evaluate it on the parent's
 * timeline. uniformValues and updateTexts apply these across a program's uniforms or an effect's
 * font textures, and sceneValues and animationSelection read fixed track names for camera, light
 * and animation. Output buffers the caller passes are cleared first and their capacity reused.
 */
#include "timeline/Evaluation.h"

#include "render/Effect.h"
#include "render/UploadedTexture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace beatline {

namespace {

// Neighbours closer than this to a Smooth segment's ends are not used as its outer points.
constexpr double kSmoothNeighbourGap = 0.05;

// "<member>.<name>", the track of a group event that overrides a member's own track,
// composed on the stack so the per-frame lookups allocate nothing for usual names.
class MemberTrackName {
  public:
    // A joined name that fits the 160-byte array stays on the stack. A longer one, such as a
    // 150-character member name with a 20-character track name (171 bytes), goes into heap_, and
    // view_ points at whichever storage holds it.
    MemberTrackName(std::string_view member, std::string_view name) {
        const size_t size = member.size() + 1 + name.size();
        char* at = inline_.data();
        if (size > inline_.size()) {
            heap_.resize(size);
            at = heap_.data();
        }
        std::memcpy(at, member.data(), member.size());
        at[member.size()] = '.';
        std::memcpy(at + member.size() + 1, name.data(), name.size());
        view_ = std::string_view(at, size);
    }
    // Copying is deleted because view_ points into this object's own storage, and a copy would go
    // on pointing into the source.
    MemberTrackName(const MemberTrackName&) = delete;
    MemberTrackName& operator=(const MemberTrackName&) = delete;

    std::string_view view() const { return view_; }

  private:
    std::array<char, 160> inline_;
    std::string heap_;
    std::string_view view_;
};

// The parent's overriding track for `event`'s `name`, or null.
const Track* overrideTrack(const Event& event, std::string_view name, const Event* parent) {
    // Without a parent, or with one that has no tracks, nothing can override, so the key is never
    // composed.
    if (!parent || parent->tracks.empty()) return nullptr;
    const MemberTrackName key(event.name, name);
    return parent->findTrack(key.view());
}

// The parent's beat that corresponds to `beat` of its replayed member `event`.
float parentBeat(const Event& event, float beat, const Event& parent) {
    // Example: a group event starting at beat 20 replays a member starting at 4, its earliest. At
    // frame beat 21 the member gets beat 5, which maps back to 5 − 4 + 20 = 21 on the parent.
    return beat - event.start_beat + parent.start_beat;
}

// Catmull-Rom segment from point i to point k, with b before i and a after k as its outer control
// points.
float smoothSegment(const std::vector<ControlPoint>& points, size_t b, size_t i, size_t k, size_t a,
                    float t) {
    const float delta = points[k].beat - points[i].beat;
    const float p1 = points[i].value;
    if (delta == 0.0f) return p1;
    const float p2 = points[k].value;
    // A neighbour within 0.05 beats of a segment end is replaced by that end point, so the tangent
    // there comes from the segment alone.
    const float p0 = double(points[i].beat - points[b].beat) > kSmoothNeighbourGap ? points[b].value : p1;
    const float p3 = double(points[a].beat - points[k].beat) > kSmoothNeighbourGap ? points[a].value : p2;
    const float u = (t - points[i].beat) / delta;
    return 0.5f * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u * u + ((p2 - p0) * u + 2.0f * p1) +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * u * u * u);
}

// Only the first occurrence is replaced. The integral form truncates through truncateToInt32, so
// 2.9 gives "2" and −2.9 gives "-2"; the other uses "%f", so 2.5 gives "2.500000".
void replaceFirst(std::string& text, std::string_view placeholder, float number, bool integral) {
    const size_t at = text.find(placeholder);
    if (at == std::string::npos) return;
    char formatted[64];
    if (integral)
        std::snprintf(formatted, sizeof formatted, "%d", truncateToInt32(number));
    else
        std::snprintf(formatted, sizeof formatted, "%f", double(number));
    text.replace(at, placeholder.size(), formatted);
}

void fillPlaceholders(std::string& text, float currentBeat, float pointBeat, float absolutePointBeat) {
    // Text without '<' can hold no placeholder, so plain text skips all six searches.
    if (text.find('<') == std::string::npos) return;
    replaceFirst(text, "<BEAT>", currentBeat, false);
    replaceFirst(text, "<IBEAT>", currentBeat, true);
    replaceFirst(text, "<CP>", pointBeat, false);
    replaceFirst(text, "<ICP>", pointBeat, true);
    replaceFirst(text, "<ACP>", absolutePointBeat, false);
    replaceFirst(text, "<IACP>", absolutePointBeat, true);
}

// One character shows at the point itself; the whole text once f × length × speed
// reaches length − 1, f running from 0 at the point to 1 at the next one.
void typeOut(std::string& text, float elapsedFraction, int32_t speed) {
    // Example: "HELLO" at speed 2 with f = 0.2 gives shown = floor(0.2 × 5 × 2) = 2, so three
    // characters, "HEL", remain.
    const float length = float(text.size());
    const float shown = std::floor(elapsedFraction * length * float(speed)); // characters beyond the first
    // NaN and everything outside [-1, length - 1) leave the whole text.
    if (shown >= -1.0f && shown < length - 1.0f) text.resize(size_t(int64_t(shown) + 1));
}

} // namespace

// 2147483648 is 2^31 and exactly representable as a float, so every float at or above it saturates
// and every smaller one converts directly.
int32_t truncateToInt32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

float evaluate(const Event& event, const Track* track, float beat) {
    if (!track || !event.covers(beat)) return 0.0f;
    const std::vector<ControlPoint>& points = track->control_points;
    const size_t n = points.size();
    if (n == 0) return 0.0f;
    const float t = beat - event.start_beat;

    // i: the last point at or before t in list order; k: the point after it.
    size_t i = n;
    size_t k = n;
    // The scan stops at the first later point that follows an earlier one. With points at beats 0,
    // 2 and 4 and t = 3 it gives i = 1 and k = 2; later points listed before any earlier one are
    // passed over.
    for (size_t j = 0; j < n; ++j) {
        if (t >= points[j].beat) {
            i = j;
        } else if (i != n) {
            k = j;
            break;
        }
    }
    if (i == n) {
        // Before the first point there is nothing to interpolate from: Last value has
        // no value yet, the interpolating modes start at the first point's value.
        const bool interpolating = track->mode == kModeLinear || track->mode == kModeSmooth;
        return interpolating ? points[0].value : 0.0f;
    }
    if (k == n) k = i + 1;
    // After the last point the segment ends on the first point with repeat and otherwise on the
    // last point itself. There Linear's zero delta and Smooth's zero-length segment both hold the
    // last value.
    if (k == n) k = track->repeat ? 0 : n - 1;

    switch (track->mode) {
    case kModeLastValue:
        return points[i].value;
    case kModeLinear: {
        const float delta = points[k].beat - points[i].beat;
        if (delta == 0.0f) return points[i].value;
        // With points (2, 10) and (4, 20) and t = 3, u = 0.5 and the value is 15.
        const float u = (t - points[i].beat) / delta;
        return (1.0f - u) * points[i].value + u * points[k].value;
    }
    case kModeSmooth: {
        size_t a = k + 1;
        // Neighbours beyond the ends wrap around with repeat and otherwise clamp to the first or
        // last point.
        if (a == n) a = track->repeat ? 0 : n - 1;
        const size_t b = i > 0 ? i - 1 : (track->repeat ? n - 1 : 0);
        return smoothSegment(points, b, i, k, a, t);
    }
    default:
        return 0.0f;
    }
}

void textAt(const Event& event, std::string_view trackName, float beat, int32_t speed, float currentBeat,
            std::string& text) {
    text.clear();
    const Track* track = event.findTrack(trackName);
    if (!track || !event.covers(beat)) return;
    const std::vector<ControlPoint>& points = track->control_points;
    const size_t n = points.size();
    const float t = beat - event.start_beat;
    // Unlike evaluate, this scan covers every point, so d is the last point in the whole list
    // whose beat is at or before t.
    size_t d = n;
    for (size_t j = 0; j < n; ++j)
        if (t >= points[j].beat) d = j;
    if (d == n) return;

    const ControlPoint& point = points[d];
    text.assign(point.text);
    fillPlaceholders(text, currentBeat, point.beat, point.beat + event.start_beat);
    // Without typing, or at the last point, which has no next point to type toward, the full
    // filled text stays.
    if (speed == kNoTyping || d + 1 == n) return;
    // Placeholders are filled before typing, so the typed length counts the formatted numbers as
    // well.
    typeOut(text, (beat - point.beat - event.start_beat) / (points[d + 1].beat - point.beat), speed);
}

std::string textAt(const Event& event, std::string_view trackName, float beat, int32_t speed,
                   float currentBeat) {
    std::string text;
    textAt(event, trackName, beat, speed, currentBeat, text);
    return text;
}

float uniformValue(const Event& event, std::string_view uniform, float defaultValue, float beat,
                   const Event* parent) {
    if (!event.covers(beat)) return defaultValue;
    if (const Track* track = overrideTrack(event, uniform, parent)) {
        // An override track without points gives the default; it does not fall back to the
        // member's own track.
        if (track->control_points.empty()) return defaultValue;
        return evaluate(*parent, track, parentBeat(event, beat, *parent));
    }
    const Track* own = event.findTrack(uniform);
    return !own || own->control_points.empty() ? defaultValue : evaluate(event, own, beat);
}

void fontTextureText(const Event& event, std::string_view fontTexture, int32_t speed, float beat,
                     const Event* parent, float currentBeat, std::string& text) {
    text.clear();
    if (!event.covers(beat)) return;
    if (parent) {
        const MemberTrackName key(event.name, fontTexture);
        // An existing override track without points leaves the text empty rather than falling back
        // to the event's own track.
        if (const Track* track = parent->findTrack(key.view())) {
            if (!track->control_points.empty())
                textAt(*parent, key.view(), parentBeat(event, beat, *parent), speed, currentBeat, text);
            return;
        }
    }
    textAt(event, fontTexture, beat, speed, currentBeat, text);
}

void uniformValues(const Event& event, const ShaderProgram& program, float beat, const Event* parent,
                   std::vector<float>& values) {
    values.clear();
    // Cleared first, so the vector holds exactly one value per declared uniform, index for index.
    for (const auto& def : program.uniform_defs)
        values.push_back(uniformValue(event, def->name, def->default_value, beat, parent));
}

SceneValues sceneValues(const Event& event, float beat) {
    auto valueOf = [&](std::string_view trackName) -> std::optional<float> {
        const Track* track = event.findTrack(trackName);
        // A track that exists gives a value even outside the event, where evaluate yields 0 rather
        // than nullopt.
        return track ? std::optional<float>(evaluate(event, track, beat)) : std::nullopt;
    };
    static constexpr std::string_view kCameraTracks[9] = {
        "camera_position_x",  "camera_position_y",  "camera_position_z",
        "camera_direction_x", "camera_direction_y", "camera_direction_z",
        "camera_up_x",        "camera_up_y",        "camera_up_z"};
    static constexpr std::string_view kLightTracks[3] = {"ldX", "ldY", "ldZ"};
    SceneValues values;
    for (size_t i = 0; i < values.camera.size(); ++i)
        values.camera[i] = valueOf(kCameraTracks[i]);
    values.light_distance = valueOf("ldD").value_or(50.0f);
    for (size_t i = 0; i < values.light.size(); ++i)
        values.light[i] = valueOf(kLightTracks[i]);
    const AnimationSelection selection = animationSelection(event, beat);
    values.animation_index = selection.index;
    values.animation_position = selection.position;
    return values;
}

void updateTexts(const Event& event, float beat, const Event* parent, float currentBeat,
                 const std::vector<UploadedText*>& texts, std::string& buffer) {
    for (UploadedText* text : texts) {
        // Every texture writes the same buffer in turn and shows it before the next one overwrites
        // it.
        const FontTexture& record = *text->record;
        fontTextureText(event, record.name, record.chars_per_beat, beat, parent, currentBeat, buffer);
        showText(text->picture, record, buffer);
    }
}

float animationPosition(float position, float start, float end, float divider) {
    // Example: position 2.25, start 0, end 1 and divider 2 give 0.25 × (0.5 − 0) + 0 = 0.125.
    // std::fmod keeps the sign, so a negative position lands below start / divider when end
    // exceeds start.
    if (divider == 0.0f) divider = 1.0f;
    return std::fmod(position, 1.0f) * (end / divider - start / divider) + start / divider;
}

AnimationSelection animationSelection(const Event& event, float beat) {
    // An event without these tracks gets index 0 at position 0, since start 0, end 1 and divider 1
    // map fmod(0, 1) onto itself.
    auto valueOr = [&](std::string_view trackName, float fallback) {
        const Track* track = event.findTrack(trackName);
        return track ? evaluate(event, track, beat) : fallback;
    };
    AnimationSelection selection;
    selection.index = truncateToInt32(valueOr("animation_index", 0.0f));
    selection.position =
        animationPosition(valueOr("animation_position", 0.0f), valueOr("animation_start", 0.0f),
                          valueOr("animation_end", 1.0f), valueOr("animation_divider", 1.0f));
    return selection;
}

} // namespace beatline
