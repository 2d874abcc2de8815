#include "content/Data.h"

namespace beatline {

Json Data::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    if (external)
        external->write(name, buffer->data(), buffer->length());
    else
        value["data_buffer"] = buffer->toJson(nullptr);
    return value;
}

void Data::toBinary(PackageOut& out) const {
    out.writeString(name);
    buffer->toBinary(out);
}

void Data::fromJson(const Json& value, const SideFiles& files) {
    name = jsonString(value, "name");
    if (jsonHas(value, "data_buffer"))
        buffer = std::make_unique<ByteBuffer>(value["data_buffer"]);
    else
        buffer = std::make_unique<ByteBuffer>(files.read(name));
}

void Data::fromBinary(PackageIn& in) {
    name = in.readString("data name");
    buffer = std::make_unique<ByteBuffer>(in.readBlob("data bytes"));
}

} // namespace beatline
