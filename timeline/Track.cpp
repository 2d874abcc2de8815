/*
 * Reads and writes a track's mode, repeat flag and control points in a binary package form and a
 * JSON form. Each point is either numeric or carries text. The binary record always stores beat,
 * value and text, while JSON stores "text" or "value", never both. Both readers make a text
 * point's value 0, or leave the default, so the two forms agree on what a text point holds.
 */
#include "timeline/Track.h"

#include "content/Json.h"

namespace beatline {

namespace {

// Smallest stored control point: beat, value and an empty text's length.
constexpr size_t kMinControlPointSize = 4 + 4 + 8;

// A "text" key makes this a text point and any "value" beside it is ignored.
ControlPoint controlPointFromJson(const Json& element) {
    ControlPoint point;
    point.beat = float(jsonFloat(element, "beat"));
    if (jsonHas(element, "text"))
        point.text = jsonString(element, "text");
    else
        point.value = float(jsonFloat(element, "value"));
    return point;
}

} // namespace

void Track::toBinary(PackageOut& out) const {
    out.writeI32(mode);
    out.writeBool(repeat);
    out.writeU64(control_points.size());
    for (const ControlPoint& point : control_points) {
        out.writeF32(point.beat);
        out.writeF32(point.value);
        out.writeString(point.text);
    }
}

void Track::fromBinary(PackageIn& in) {
    mode = in.readI32("track mode");
    repeat = in.readBool("track repeat flag");
    // The count is checked against the 16-byte smallest point before reserve sizes the vector from
    // it.
    const uint64_t count = in.readCount("control point count", kMinControlPointSize);
    control_points.clear();
    control_points.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        ControlPoint& point = control_points.emplace_back();
        point.beat = in.readF32("control point beat");
        point.value = in.readF32("control point value");
        point.text = in.readString("control point text");
        // A stored value beside a text is dropped, matching JSON, where a text point has no value.
        if (!point.text.empty()) point.value = 0.0f;
    }
}

Json Track::toJson() const {
    Json points = Json::array();
    for (const ControlPoint& point : control_points) {
        // An empty text picks the numeric shape; a text point's value is not written.
        if (point.text.empty())
            points.push_back({{"beat", double(point.beat)}, {"value", double(point.value)}});
        else
            points.push_back({{"beat", double(point.beat)}, {"text", point.text}});
    }
    return {{"mode", mode}, {"repeat", repeat}, {"control_points", std::move(points)}};
}

void Track::fromJson(const Json& value) {
    // A mode too large for the field is no mode at all, not a wrapped-round valid one.
    mode = jsonInt32(value, "mode", -1);
    repeat = jsonBool(value, "repeat");
    control_points.clear();
    const Json& points = jsonMember(value, "control_points");
    // A missing or non-array list leaves no points, but mode and repeat are already set.
    if (!points.is_array()) return;
    control_points.reserve(points.size());
    for (const Json& element : points)
        control_points.push_back(controlPointFromJson(element));
}

} // namespace beatline
