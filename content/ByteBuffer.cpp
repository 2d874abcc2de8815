#include "content/ByteBuffer.h"

#include "content/Base64.h"

namespace beatline {

Json ByteBuffer::toJson(const SideFiles*) const { return encodeBase64(bytes); }

void ByteBuffer::toBinary(PackageOut& out) const { out.writeBlob(bytes); }

void ByteBuffer::fromJson(const Json& value, const SideFiles&) { bytes = decodeBase64(jsonString(value)); }

void ByteBuffer::fromBinary(PackageIn& in) { bytes = in.readBlob(); }

} // namespace beatline
