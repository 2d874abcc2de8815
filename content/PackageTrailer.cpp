/*
 * Finds, reads and appends the trailer that ends a playable executable: the package bytes, their
 * uint32 length, then the four marker bytes. findAppendedPackage works on bytes already in memory.
 * readAppendedPackage reads only the last eight bytes from disk, then the package itself.
 * appendPackage writes the layout both of them expect.
 */
#include "content/PackageTrailer.h"

#include "content/ContentError.h"

#include <cstring>
#include <fstream>

namespace beatline {

std::optional<PackageSpan> findAppendedPackage(const uint8_t* file, size_t size) {
    // A file shorter than the trailer, or not ending in the marker, holds no package.
    if (size < 8 || std::memcmp(file + size - 4, kPackageMarker, 4) != 0) return std::nullopt;
    uint32_t packageSize;
    std::memcpy(&packageSize, file + size - 8, 4);
    // Widened to 64 bits so that the subtraction cannot wrap. A 1000-byte file allows a package of
    // 992 bytes, at offset 0; a stored 993 throws.
    if (uint64_t(packageSize) > uint64_t(size) - 8)
        throw ContentError("Damaged package: its stored length " + std::to_string(packageSize) +
                           " is larger than the executable");
    return PackageSpan{size - 8 - packageSize, packageSize};
}

std::optional<std::vector<uint8_t>> readAppendedPackage(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw ContentError("Cannot open the executable " + path);
    const std::streamoff fileSize = file.tellg();
    // tellg returns -1 on failure, which this also turns into no package.
    if (fileSize < 8) return std::nullopt;

    uint8_t trailer[8];
    file.seekg(fileSize - 8);
    file.read(reinterpret_cast<char*>(trailer), 8);
    if (!file) throw ContentError("Cannot read the executable " + path);
    if (std::memcmp(trailer + 4, kPackageMarker, 4) != 0) return std::nullopt;

    uint32_t packageSize;
    std::memcpy(&packageSize, trailer, 4);
    if (uint64_t(packageSize) > uint64_t(fileSize) - 8)
        throw ContentError("Damaged package: its stored length " + std::to_string(packageSize) +
                           " is larger than the executable");

    // Allocated only after the length has been checked against the file.
    std::vector<uint8_t> package(packageSize);
    file.seekg(fileSize - 8 - std::streamoff(packageSize));
    file.read(reinterpret_cast<char*>(package.data()), std::streamsize(packageSize));
    if (!file) throw ContentError("Cannot read the package from " + path);
    return package;
}

void appendPackage(std::vector<uint8_t>& executable, const std::vector<uint8_t>& package) {
    if (package.size() > kMaxPackageSize)
        throw ContentError("The package is " + std::to_string(package.size()) +
                           " bytes; a playable package must stay below 2 GiB");
    const uint32_t size = uint32_t(package.size());
    executable.insert(executable.end(), package.begin(), package.end());
    // The length's bytes go out in host order, then the marker, the order both readers expect.
    const uint8_t* sizeBytes = reinterpret_cast<const uint8_t*>(&size);
    executable.insert(executable.end(), sizeBytes, sizeBytes + 4);
    executable.insert(executable.end(), kPackageMarker, kPackageMarker + 4);
}

} // namespace beatline
