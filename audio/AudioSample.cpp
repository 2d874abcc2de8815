/*
 * Stores a sample's name and encoded bytes in two forms. The project's JSON form puts the bytes in
 * a blob keyed by the sample's name. The binary package form writes the name before the bytes and
 * reads them back in that same order.
 */
#include "audio/AudioSample.h"

#include "content/Json.h"

namespace beatline {

AudioSample::AudioSample(std::string sampleName, const uint8_t* data, size_t length)
    : name(std::move(sampleName)), bytes(data, length) {}

Json AudioSample::toJson(const SideFiles* external) const {
    Json value = {{"name", name}};
    putBlob(value, "audio_buffer", name, bytes, external);
    return value;
}

void AudioSample::toBinary(PackageOut& out) const {
    out.writeString(name);
    bytes.toBinary(out);
}

void AudioSample::fromJson(const Json& value, const SideFiles& files) {
    name = jsonString(value, "name");
    bytes = takeBlob(value, "audio_buffer", name, files);
}

void AudioSample::fromBinary(PackageIn& in) {
    name = in.readString("audio sample name");
    bytes = ByteBuffer(in.readBlob("audio sample bytes"));
}

} // namespace beatline
