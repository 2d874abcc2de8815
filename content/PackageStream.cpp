/*
 * Reads and writes package primitives: fixed-size numbers copied in host order, and
 * length-prefixed strings and blobs whose bytes are scrambled. Every read goes through take, which
 * checks that the bytes exist before advancing pos_. Strings and blobs share readScrambled.
 * Strings are then charged against the text budget and decompressed. PackageOut appends the same
 * layouts and numbers objects for references.
 */
#include "content/PackageStream.h"

#include "content/ContentError.h"
#include "content/MappedFile.h"
#include "content/StringCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace beatline {

// memcpy copies host byte order, which matches the little-endian format only on a little-endian
// host.
static_assert(std::endian::native == std::endian::little, "the package primitives are read by memcpy");

namespace {
// How much of a mapped package a large blob holds resident at most before it is released.
constexpr size_t kReleaseRunBytes = size_t(8) << 20;
} // namespace

void PackageIn::fail(const std::string& what) const {
    throw ContentError("Damaged package: " + what + " at package offset " + std::to_string(offset()));
}

const uint8_t* PackageIn::take(size_t count, const char* what) {
    // Compared as count > size_ - pos_ because pos_ never exceeds size_, while pos_ + count could
    // wrap.
    if (count > size_ - pos_)
        fail(std::string(what) + " runs past the end of the package (" + std::to_string(count) +
             " bytes wanted, " + std::to_string(size_ - pos_) + " left)");
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
}

bool PackageIn::readBool(const char* what) {
    return readU8(what) != 0;
}
uint8_t PackageIn::readU8(const char* what) {
    return *take(1, what);
}

uint32_t PackageIn::readU32(const char* what) {
    uint32_t value;
    std::memcpy(&value, take(4, what), 4);
    return value;
}

int32_t PackageIn::readI32(const char* what) {
    return int32_t(readU32(what));
}

uint64_t PackageIn::readU64(const char* what) {
    uint64_t value;
    std::memcpy(&value, take(8, what), 8);
    return value;
}

float PackageIn::readF32(const char* what) {
    float value;
    std::memcpy(&value, take(4, what), 4);
    return value;
}

PackageIn::PackageIn(const MappedFile& file, size_t offset, size_t size)
    : PackageIn(file.data() + offset, size, 0) {
    file_ = &file;
}

std::vector<uint8_t> PackageIn::readScrambled(const char* what) {
    const uint64_t length = readU64(what);
    // Checked as a 64-bit value before the size_t cast. pos_ steps back so the message names the
    // offset of the length field.
    if (length > remaining()) {
        pos_ -= 8;
        fail(std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of the package");
    }
    const uint8_t* at = take(size_t(length), what);
    // Each piece is unscrambled into a buffer that stays in the cache and appended from
    // there: the package is read once and the blob written once, with no zero-fill.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(length));
    if (length <= kUnscramblePieceBytes) {
        bytes.assign(at, at + length);
        scrambleBytes(bytes.data(), bytes.size());
        return bytes;
    }
    // Read pages go back in runs of kReleaseRunBytes: one call per piece would split the
    // file's huge pages and flush the TLB thousands of times per blob.
    const auto piece = std::make_unique<uint8_t[]>(kUnscramblePieceBytes);
    size_t released = 0;
    for (size_t done = 0; done < length;) {
        const size_t count = std::min(size_t(length) - done, kUnscramblePieceBytes);
        unscrambleCopy(piece.get(), at + done, count);
        bytes.insert(bytes.end(), piece.get(), piece.get() + count);
        done += count;
        // Releases happen at the first piece boundary that completes each 8 MiB run, and once more
        // at the end. A PackageIn not built on a MappedFile releases nothing.
        if (file_ && (done - released >= kReleaseRunBytes || done == length)) {
            file_->release(at + released, done - released);
            released = done;
        }
    }
    return bytes;
}

std::string PackageIn::readString(const char* what) {
    // Kept so that every message names where the string begins, not where reading stopped.
    const uint64_t start = offset();
    const std::vector<uint8_t> stored = readScrambled(what);
    const std::optional<uint64_t> announced = announcedTextLength(stored.data(), stored.size());
    // Refused from its announced length before decompressText allocates. A 100-byte package starts
    // with 16 MiB + 6400 bytes of budget, so a text announcing 17 MiB fails here.
    if (announced && *announced > textBudget_)
        throw ContentError("Damaged package: " + std::string(what) + " at package offset " +
                           std::to_string(start) + " announces " + std::to_string(*announced) +
                           " bytes, more than the package's texts can hold (" + std::to_string(textBudget_) +
                           " bytes left)");
    try {
        std::string text = decompressText(stored);
        // Charged by the decoded size, so the budget covers all of the package's texts together.
        textBudget_ -= text.size();
        return text;
    } catch (const ContentError& e) {
        throw ContentError("Damaged package: " + std::string(what) + " at package offset " +
                           std::to_string(start) + ": " + e.what());
    }
}

std::vector<uint8_t> PackageIn::readBlob(const char* what) {
    return readScrambled(what);
}

uint64_t PackageIn::readCount(const char* what, size_t minRecordSize) {
    const uint64_t count = readU64(what);
    // Divides rather than multiplies, so no product can overflow. With 100 bytes left and 12-byte
    // records, a count of 8 passes and 9 is refused. A record size of 0 skips the check.
    if (minRecordSize > 0 && count > remaining() / minRecordSize) {
        pos_ -= 8;
        fail(std::string(what) + " of " + std::to_string(count) + " cannot fit in the rest of the package");
    }
    return count;
}

void PackageOut::writeU32(uint32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

void PackageOut::writeU64(uint64_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    std::memcpy(bytes.data() + at, &value, 8);
}

void PackageOut::writeF32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeU32(bits);
}

void PackageOut::writeString(const std::string& text) {
    // Compressed first and scrambled after; the stored length counts the compressed bytes.
    std::vector<uint8_t> stored = compressText(text);
    scrambleBytes(stored.data(), stored.size());
    writeU64(stored.size());
    bytes.insert(bytes.end(), stored.begin(), stored.end());
}

void PackageOut::writeBlob(const uint8_t* data, size_t length) {
    writeU64(length);
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), data, data + length);
    scrambleBytes(bytes.data() + at, length);
}

uint64_t PackageOut::assignId(const void* object) {
    // emplace keeps an existing entry, so an object assigned twice keeps its first id. New ids run
    // 1, 2, 3 as the map grows.
    auto [it, added] = ids_.emplace(object, ids_.size() + 1);
    return it->second;
}

uint64_t PackageOut::idOf(const void* object) const {
    // A null pointer and an object never assigned an id both write 0, the reference to no object.
    if (!object) return 0;
    auto it = ids_.find(object);
    return it == ids_.end() ? 0 : it->second;
}

} // namespace beatline
