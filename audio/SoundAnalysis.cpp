#include "audio/SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace beatline {

namespace {

constexpr size_t kRowBytes = size_t(kSoundTextureWidth) * 4;
constexpr size_t kSpectrumRow = 0;
constexpr size_t kWaveformRow = kRowBytes;

// The spectrum row shows bins 0-231 (0 to about 9950 Hz), each over four or five texels.
constexpr uint32_t spectrumBin(uint32_t texel) {
    return 20000u * texel / 88200u;
}
constexpr int kShownBins = int(spectrumBin(kSoundTextureWidth - 1)) + 1;

// The value'th signed 16-bit little-endian sample of the stream.
int16_t sampleAt(const Uint8* stream, int64_t value) {
    const Uint8* bytes = stream + 2 * value;
    return int16_t(uint16_t(bytes[0] | (bytes[1] << 8)));
}

// Hamming window over frame index i. The cosine is evaluated in double and the
// rest in float so that every build agrees on the exact texel values.
float hammingWindow(int64_t i) {
    const float cosine = float(std::cos(double(i) * 6.283185307179586 / 1023.0));
    return 0.54f - 0.46f * cosine;
}

// -255..255 all map to the middle level 128.
uint8_t waveformLevel(int16_t sample) {
    return uint8_t(sample / 256 + 128);
}

// 0 dB (a full-scale sine) gives 255, -90 dB and below give 0. Stronger input,
// up to about +6 dB from clipped or low-frequency sound, stays at 255.
uint8_t spectrumLevel(float magnitude, float norm) {
    float dB = 20.0f * std::log10(magnitude / norm);
    if (!(dB > -90.0f)) dB = -90.0f; // also catches a NaN
    const float level = (dB + 90.0f) * 255.0f / 90.0f;
    return level >= 255.0f ? uint8_t(255) : uint8_t(int(level));
}

void setTexel(uint8_t* row, int64_t texel, uint8_t level) {
    std::memset(row + 4 * texel, level, 4);
}

} // namespace

RealFftPlan::RealFftPlan(int points) : config_(kiss_fftr_alloc(points, 0, nullptr, nullptr)) {
    if (config_ == nullptr) throw std::bad_alloc();
}

RealFftPlan::~RealFftPlan() {
    kiss_fftr_free(config_);
}

void RealFftPlan::forward(const float* input, kiss_fft_cpx* output) const noexcept {
    kiss_fftr(config_, input, output);
}

namespace {
constexpr uint8_t kFreshImage = 0x4;
constexpr uint8_t kBufferIndexMask = 0x3;
} // namespace

SoundAnalysis::SoundAnalysis() {
    for (int i = 0; i < kSpectrumFftSize; ++i)
        window_[size_t(i)] = hammingWindow(i);
}

void SoundAnalysis::analyse(const Uint8* stream, int byteLength) noexcept {
    if (stream == nullptr || byteLength <= 0) return;
    const int64_t values = byteLength / 2;
    const int64_t frames = values / 2;
    if (frames > 0) {
        const float windowSum = writeWaveformAndFftInput(stream, frames);
        fft_.forward(fftInput_.data(), fftOutput_.data());
        writeSpectrum(windowSum * 0.5f);
        publishImage();
    }
    updateLoudnessRing(stream, values);
}

float SoundAnalysis::writeWaveformAndFftInput(const Uint8* stream, int64_t frames) noexcept {
    uint8_t* waveform = image_.data() + kWaveformRow;
    float windowSum = 0.0f;
    for (int64_t i = 0; i < frames; ++i) {
        // A one-frame chunk has no span to stretch over the row; it lands on texel 0.
        const int64_t slot = frames > 1 ? i * (kSpectrumFftSize - 1) / (frames - 1) : 0;
        const int16_t sample = sampleAt(stream, 2 * i);
        setTexel(waveform, slot, waveformLevel(sample));
        // Chunks longer than the table only occur with a non-default mixer set-up.
        const float w = i < kSpectrumFftSize ? window_[size_t(i)] : hammingWindow(i);
        fftInput_[size_t(slot)] = float(sample) * (1.0f / 32768.0f) * w;
        windowSum += w;
    }
    return windowSum;
}

void SoundAnalysis::writeSpectrum(float norm) noexcept {
    // Neighbouring texels share a bin, so each shown bin's level is computed once.
    std::array<uint8_t, kShownBins> binLevels;
    for (int b = 0; b < kShownBins; ++b) {
        const kiss_fft_cpx bin = fftOutput_[size_t(b)];
        binLevels[size_t(b)] = spectrumLevel(std::sqrt(bin.r * bin.r + bin.i * bin.i), norm);
    }
    uint8_t* spectrum = image_.data() + kSpectrumRow;
    for (uint32_t k = 0; k < uint32_t(kSoundTextureWidth); ++k) {
        setTexel(spectrum, k, binLevels[spectrumBin(k)]);
    }
}

void SoundAnalysis::updateLoudnessRing(const Uint8* stream, int64_t values) noexcept {
    const int64_t count = std::min<int64_t>(values, kLoudnessRingSize);
    for (int64_t j = 0; j < count; ++j) {
        const int32_t magnitude = std::abs(int32_t(sampleAt(stream, j)));
        // |-32768| does not fit an int16 entry; one short of it is close enough.
        ring_[size_t(ringPosition_)].store(int16_t(std::min(magnitude, 32767)), std::memory_order_relaxed);
        ringPosition_ = ringPosition_ + 1 == kLoudnessRingSize ? 0 : ringPosition_ + 1;
    }
}

void SoundAnalysis::publishImage() noexcept {
    // The back buffer belongs to this thread alone until the exchange hands it over;
    // the release half makes its bytes visible to the main thread's acquire.
    std::memcpy(buffers_[backBuffer_].data(), image_.data(), kSoundPixelBytes);
    backBuffer_ = middleBuffer_.exchange(uint8_t(backBuffer_ | kFreshImage), std::memory_order_acq_rel) &
                  kBufferIndexMask;
}

const uint8_t* SoundAnalysis::pixels() noexcept {
    if (middleBuffer_.load(std::memory_order_relaxed) & kFreshImage) {
        frontBuffer_ = middleBuffer_.exchange(frontBuffer_, std::memory_order_acq_rel) & kBufferIndexMask;
    }
    return buffers_[frontBuffer_].data();
}

int32_t SoundAnalysis::loudness() const noexcept {
    int32_t sum = 0;
    for (const auto& entry : ring_)
        sum += entry.load(std::memory_order_relaxed);
    return sum / kLoudnessRingSize;
}

void soundAnalysisPostMix(void* analysis, Uint8* stream, int byteLength) {
    static_cast<SoundAnalysis*>(analysis)->analyse(stream, byteLength);
}

} // namespace beatline
