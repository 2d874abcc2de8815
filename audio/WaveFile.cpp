/*
 * Serializes interleaved 16-bit samples into a complete in-memory WAV file: a 44-byte RIFF header
 * describing uncompressed PCM, then each sample written low byte first, so the bytes match the
 * header on any host.
 */
#include "audio/WaveFile.h"

namespace beatline {

std::vector<uint8_t> waveFile(const int16_t* samples, size_t count, int channels, int frequency) {
    const uint32_t dataBytes = uint32_t(count * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + size_t(dataBytes));
    const auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    };
    const auto tag = [&](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
    tag("RIFF");
    // The RIFF size excludes the 8 bytes of "RIFF" and itself: 36 header bytes plus data, e.g.
    // 1000 samples give 2000 + 36 = 2036.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(uint32_t(channels), 2);
    put(uint32_t(frequency), 4);
    put(uint32_t(frequency * channels * 2), 4); // bytes per second
    put(uint32_t(channels * 2), 2);             // bytes per frame
    put(16, 2);                                 // bits per sample
    tag("data");
    put(dataBytes, 4);
    for (size_t i = 0; i < count; ++i)
        put(uint16_t(samples[i]), 2); // little-endian whatever the machine
    return bytes;
}

} // namespace beatline
