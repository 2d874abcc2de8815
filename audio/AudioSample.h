#pragma once

#include "content/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace beatline {

// A named, encoded sound that sample events (and the loading screen's jingle) start.
// Reading keeps the bytes; a stage decodes them for the mixer (DecodedSample) once it
// is open. The tool opens no audio and never decodes.
class AudioSample : public ISerializable {
  public:
    std::string name; // also the side file's path in the project form
    ByteBuffer bytes; // the encoded sound file, any format the mixer's sample loader takes

    AudioSample() = default;
    AudioSample(std::string sampleName, const uint8_t* data, size_t length);
    explicit AudioSample(PackageIn& in) { AudioSample::fromBinary(in); }
    AudioSample(const Json& value, const SideFiles& files) { AudioSample::fromJson(value, files); }

    Json toJson(const SideFiles* external) const override;
    void toBinary(PackageOut& out) const override;
    void fromJson(const Json& value, const SideFiles& files) override;
    void fromBinary(PackageIn& in) override;
};

} // namespace beatline
