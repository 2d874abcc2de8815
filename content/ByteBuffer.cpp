/*
 * Serializes a ByteBuffer as a Base64 JSON string or as a package blob. Also implements the
 * project form's blob convention: bytes go to a side file when a SideFiles folder accepts them,
 * and are embedded under a key otherwise.
 */
#include "content/ByteBuffer.h"

#include "content/Base64.h"
#include "content/Json.h"
#include "content/SideFiles.h"

namespace beatline {

Json ByteBuffer::toJson(const SideFiles*) const {
    return encodeBase64(bytes);
}

void ByteBuffer::toBinary(PackageOut& out) const {
    out.writeBlob(bytes);
}

void ByteBuffer::fromJson(const Json& value, const SideFiles&) {
    bytes = decodeBase64(jsonString(value));
}

void ByteBuffer::fromBinary(PackageIn& in) {
    bytes = in.readBlob();
}

void putBlob(Json& value, const char* embeddedKey, const std::string& path, const ByteBuffer& blob,
             const SideFiles* external) {
    // Embedding is the fallback both when no side-file folder is given and when its write returns
    // false.
    if (!external || !external->write(path, blob.data(), blob.length()))
        value[embeddedKey] = blob.toJson(nullptr);
}

ByteBuffer takeBlob(const Json& value, const char* embeddedKey, const std::string& path,
                    const SideFiles& files) {
    // An embedded key takes precedence over the side file, matching what putBlob writes when it
    // falls back.
    if (jsonHas(value, embeddedKey)) return ByteBuffer(value[embeddedKey]);
    return ByteBuffer(files.read(path));
}

std::shared_ptr<const ByteBuffer> takeSharedBlob(const Json& value, const char* embeddedKey,
                                                 const std::string& path, const SideFiles& files) {
    if (jsonHas(value, embeddedKey)) return std::make_shared<const ByteBuffer>(value[embeddedKey]);
    // The memo is looked up by path, and the validity check given here accepts any remembered
    // buffer.
    return files.remembered<ByteBuffer>(
        path, [&] { return ByteBuffer(files.read(path)); }, [](const ByteBuffer&) { return true; });
}

} // namespace beatline
