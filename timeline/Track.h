#pragma once

#include "content/JsonFwd.h"
#include "content/PackageStream.h"
#include "timeline/ControlPoint.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace beatline {

// Interpolation modes of a track; any other value evaluates to 0.
inline constexpr int32_t kModeLastValue = 0;
inline constexpr int32_t kModeLinear = 1;
inline constexpr int32_t kModeSmooth = 2;
// Display names of the modes, indexed by mode.
inline constexpr const char* kTrackModeNames[] = {"Last value", "Linear", "Smooth"};

// One named track of an event. Evaluation expects ascending beats; nothing sorts them.
struct Track {
    std::vector<ControlPoint> control_points;
    int32_t mode = kModeLinear; // what a lookup of a missing name creates
    bool repeat = false;        // neighbour indices wrap around the list

    // The record after the track's name, which the event writes: mode, repeat, points.
    void toBinary(PackageOut& out) const;
    void fromBinary(PackageIn& in);
    Json toJson() const;
    // An absent "mode" reads as Last value, unlike a track created by a lookup.
    void fromJson(const Json& value);
};

// Ordered by the names' bytes. The transparent comparator lets the per-frame path
// look names up by string_view without building a std::string.
using TrackMap = std::map<std::string, Track, std::less<>>;

} // namespace beatline
