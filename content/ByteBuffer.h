#pragma once

#include "content/ISerializable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace beatline {

// An owned blob of encoded content (image, sound, font, model or raw data).
// In memory the bytes are always plain; they are scrambled only inside the package.
class ByteBuffer : public ISerializable {
  public:
    std::vector<uint8_t> bytes;

    ByteBuffer() = default;
    ByteBuffer(const uint8_t* data, uint64_t length) : bytes(data, data + length) {}
    explicit ByteBuffer(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    explicit ByteBuffer(PackageIn& in) { fromBinary(in); }
    explicit ByteBuffer(const Json& value) { ByteBuffer::fromJson(value, SideFiles::none()); }

    uint64_t length() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    const uint8_t* data() const { return bytes.data(); }

    Json toJson(const SideFiles* external) const override; // Base64 string
    void toBinary(PackageOut& out) const override;         // blob primitive
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

// The project form's convention for a blob: with a side-file folder the bytes go to the
// file `path` and the value keeps only references to it; without one they are embedded
// under `embeddedKey` as Base64, as they are when the folder cannot take the file without
// losing other content. Reading takes the embedded key when present, else the file.
void putBlob(Json& value, const char* embeddedKey, const std::string& path, const ByteBuffer& blob,
             const SideFiles* external);
ByteBuffer takeBlob(const Json& value, const char* embeddedKey, const std::string& path,
                    const SideFiles& files);
// takeBlob for a large file that edits leave alone (the music): with a memo in `files`, its
// bytes are read once and shared by every reading while the file stays unchanged on disk.
std::shared_ptr<const ByteBuffer> takeSharedBlob(const Json& value, const char* embeddedKey,
                                                 const std::string& path, const SideFiles& files);

} // namespace beatline
