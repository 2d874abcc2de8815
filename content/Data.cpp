/*
 * Writes and reads a Data record as its name followed by its bytes; in the project form the name
 * also serves as the side file's path.
 */
#include "content/Data.h"

#include "content/Json.h"

namespace beatline {

Json Data::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    putBlob(value, "data_buffer", name, *buffer, external);
    return value;
}

void Data::toBinary(PackageOut& out) const {
    out.writeString(name);
    buffer->toBinary(out);
}

void Data::fromJson(const Json& value, const SideFiles& files) {
    name = jsonString(value, "name");
    // Reads the same "data_buffer" key and name-derived path that toJson hands to putBlob.
    buffer = std::make_unique<ByteBuffer>(takeBlob(value, "data_buffer", name, files));
}

void Data::fromBinary(PackageIn& in) {
    name = in.readString("data name");
    buffer = std::make_unique<ByteBuffer>(in.readBlob("data bytes"));
}

} // namespace beatline
