/*
 * Turns decoded interleaved 16-bit music into what the editor draws under its ruler. The waveform
 * stores the lowest and highest value of the channels' mean over each column of frequency/100
 * frames. The spectrogram comes from feeding the player's SoundAnalysis stereo chunks of 1024
 * frames and sampling one row of its texture for each chunk. overviewJson packs the result with
 * the tempo, the spectrogram as base64 bytes.
 */
#include "tools/editor/MusicOverview.h"

#include "audio/SoundAnalysis.h"
#include "content/Base64.h"

#include <algorithm>
#include <memory>

namespace beatline::tool {

namespace {

// One spectrogram column is made per this many frames, and it also sizes the stereo chunk handed
// to the analysis.
constexpr size_t kChunkFrames = 1024;

// The channels' mean of frame `i`, -1 to 1.
float monoAt(const int16_t* pcm, size_t i, int channels) {
    // The sum is kept in 32 bits because two full-scale samples already leave the 16-bit range:
    // stereo 32767 and 32767 sum to 65534, then divide by 2 and 32768 to about 1.0.
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c)
        sum += pcm[i * size_t(channels) + size_t(c)];
    return float(sum) / float(channels) / 32768.0f;
}

} // namespace

MusicOverview overviewOf(const int16_t* pcm, size_t frames, int frequency, int channels) {
    MusicOverview overview;
    // A zero or negative rate or channel count would divide by zero below, so such input gives an
    // empty overview.
    if (frequency <= 0 || channels <= 0) return overview;
    overview.duration = double(frames) / frequency;

    // At 44100 Hz, 441 frames make one column; rates under 100 Hz would give 0, so the floor is 1.
    const size_t perColumn = std::max<size_t>(1, size_t(frequency / kWaveformPerSecond));
    for (size_t start = 0; start < frames; start += perColumn) {
        const size_t end = std::min(frames, start + perColumn);
        // Both start inverted so the first frame sets them, and every column has at least one
        // frame.
        float low = 1.0f, high = -1.0f;
        for (size_t i = start; i < end; ++i) {
            const float v = monoAt(pcm, i, channels);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        overview.low.push_back(low);
        overview.high.push_back(high);
    }

    // The analysis reads stereo; other layouts are mixed down or doubled as the mixer would.
    auto analysis = std::make_unique<SoundAnalysis>();
    // The chunk is always stereo, two samples a frame, 2048 samples in all.
    std::vector<int16_t> chunk(kChunkFrames * 2);
    overview.spectrogramPerSecond = double(frequency) / double(kChunkFrames);
    // The count rounds up: 2500 frames give 3 columns, and the last holds 452 frames followed by
    // zero padding.
    const size_t columns = (frames + kChunkFrames - 1) / kChunkFrames;
    overview.spectrogram.reserve(columns * kSpectrogramBins);
    for (size_t column = 0; column < columns; ++column) {
        const size_t first = column * kChunkFrames;
        const size_t count = std::min(kChunkFrames, frames - first);
        // Clearing the chunk each time pads a short last chunk with silence rather than with the
        // previous chunk's samples.
        std::fill(chunk.begin(), chunk.end(), int16_t(0));
        for (size_t i = 0; i < count; ++i) {
            const int16_t* frame = pcm + (first + i) * size_t(channels);
            chunk[2 * i] = frame[0];
            // A mono frame is copied into both sides; with two or more channels the first two are
            // taken.
            chunk[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
        }
        // Little-endian bytes, as the mixer hands them over.
        std::vector<Uint8> bytes(chunk.size() * 2);
        for (size_t i = 0; i < chunk.size(); ++i) {
            // Low byte first, then high byte, for each sample.
            bytes[2 * i] = Uint8(uint16_t(chunk[i]) & 0xff);
            bytes[2 * i + 1] = Uint8(uint16_t(chunk[i]) >> 8);
        }
        analysis->analyse(bytes.data(), int(bytes.size()));
        const uint8_t* spectrum = analysis->pixels(); // row 0, RGBA, one level in each channel
        // One byte is taken every kSoundTextureWidth/kSpectrogramBins texels, which is the first
        // byte of that RGBA texel, so each chunk adds exactly kSpectrogramBins bytes.
        for (int bin = 0; bin < kSpectrogramBins; ++bin)
            overview.spectrogram.push_back(
                spectrum[size_t(bin) * (kSoundTextureWidth / kSpectrogramBins) * 4]);
    }
    return overview;
}

Json overviewJson(const MusicOverview& overview, double bpm, double beatOffset) {
    return {{"duration", overview.duration},
            {"bpm", bpm},
            {"beatOffset", beatOffset},
            {"waveform", {{"perSecond", kWaveformPerSecond}, {"min", overview.low}, {"max", overview.high}}},
            {"spectrogram",
             {{"perSecond", overview.spectrogramPerSecond},
              {"bins", kSpectrogramBins},
              {"data", encodeBase64(overview.spectrogram)}}}};
}

} // namespace beatline::tool
