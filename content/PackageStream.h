#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace beatline {

class MappedFile;

// What the texts of one package may decode to together: kTextBudgetBaseBytes plus
// kTextBudgetPerPackageByte for every byte of the package. Real texts (names, shader
// sources, timeline texts) compress a few times over; a run of one byte compresses
// without bound (see kMaxZeroFillBytes), so without this a few hundred crafted bytes
// could each announce a gigabyte that their tokens do produce.
inline constexpr uint64_t kTextBudgetBaseBytes = uint64_t(16) << 20;
inline constexpr uint64_t kTextBudgetPerPackageByte = 64;

// Reads the little-endian, unpadded primitives of a content package from memory.
// Every read is checked: running past the end throws ContentError naming what was
// being read and the package offset, so a damaged package never crashes the reader.
class PackageIn {
  public:
    // `baseOffset` is where `data` starts inside the package, for messages.
    PackageIn(const uint8_t* data, size_t size, uint64_t baseOffset = 0)
        : data_(data), size_(size), base_(baseOffset),
          textBudget_(kTextBudgetBaseBytes + kTextBudgetPerPackageByte * uint64_t(size)) {}
    explicit PackageIn(const std::vector<uint8_t>& bytes) : PackageIn(bytes.data(), bytes.size()) {}
    // Reads a package that lies inside `file`; the pages of blobs it has read are handed
    // back to the system as it goes, so a package is never held twice.
    PackageIn(const MappedFile& file, size_t offset, size_t size);

    bool readBool(const char* what = "flag");
    uint8_t readU8(const char* what = "byte");
    int32_t readI32(const char* what = "integer");
    uint32_t readU32(const char* what = "integer");
    uint64_t readU64(const char* what = "integer");
    float readF32(const char* what = "number");
    // String primitive: uint64 stored length, then compressed and scrambled bytes. Its
    // decoded length is taken from the package's text budget before it is allocated.
    std::string readString(const char* what = "text");
    // Blob primitive: uint64 plain length, then scrambled bytes.
    std::vector<uint8_t> readBlob(const char* what = "blob");
    // Object reference: the id the package writer gave the target, 0 for none.
    uint64_t readReference(const char* what = "object reference") { return readU64(what); }
    // A count of records that each take at least `minRecordSize` bytes; a count that
    // cannot fit in what is left is refused before anything is allocated for it.
    uint64_t readCount(const char* what, size_t minRecordSize = 1);

    uint64_t offset() const { return base_ + pos_; }
    size_t remaining() const { return size_ - pos_; }

    [[noreturn]] void fail(const std::string& what) const;

  private:
    const uint8_t* take(size_t count, const char* what);
    // uint64 length, then that many bytes, unscrambled: the body of strings and blobs.
    std::vector<uint8_t> readScrambled(const char* what);

    const uint8_t* data_;
    size_t size_;
    uint64_t base_;
    size_t pos_ = 0;
    uint64_t textBudget_;              // bytes the package's texts may still decode to
    const MappedFile* file_ = nullptr; // where read blobs are released, if anywhere
};

// Appends package primitives to a growing byte array. Object references are written
// as the ids the `Demo` writer assigned to the objects before writing any record.
class PackageOut {
  public:
    std::vector<uint8_t> bytes;

    void writeBool(bool value) { writeU8(value ? 1 : 0); }
    void writeU8(uint8_t value) { bytes.push_back(value); }
    void writeI32(int32_t value) { writeU32(uint32_t(value)); }
    void writeU32(uint32_t value);
    void writeU64(uint64_t value);
    void writeF32(float value);
    void writeString(const std::string& text);
    void writeBlob(const uint8_t* data, size_t length);
    void writeBlob(const std::vector<uint8_t>& data) { writeBlob(data.data(), data.size()); }

    // Ids are unique within one package and never 0; 0 stands for "no object".
    uint64_t assignId(const void* object);
    uint64_t idOf(const void* object) const;
    void writeReference(const void* object) { writeU64(idOf(object)); }

  private:
    std::unordered_map<const void*, uint64_t> ids_;
};

} // namespace beatline
