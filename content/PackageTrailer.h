#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace beatline {

// A playable executable is the player, then the package, then the uint32 package
// length and the ASCII marker "DEMO".
inline constexpr char kPackageMarker[4] = {'D', 'E', 'M', 'O'};
inline constexpr uint64_t kMaxPackageSize =
    (uint64_t(1) << 31) - 9; // the player seeks with a signed 32-bit offset

// Where the package sits inside a whole file's bytes.
struct PackageSpan {
    size_t offset = 0; // bytes before the package: the player
    size_t size = 0;   // the package's length, without the trailer
};

// The package appended to `file`, or nothing when it does not end in the marker.
// Throws ContentError when the stored length does not fit in the file.
std::optional<PackageSpan> findAppendedPackage(const uint8_t* file, size_t size);

// The package appended to the file, or nothing when the file does not end in the
// marker. Throws ContentError when the file cannot be read or the stored length
// does not fit in the file.
std::optional<std::vector<uint8_t>> readAppendedPackage(const std::string& path);

// Appends the package and its trailer to the bytes of a player executable.
// Throws ContentError for a package too large for the player to seek to.
void appendPackage(std::vector<uint8_t>& executable, const std::vector<uint8_t>& package);

} // namespace beatline
