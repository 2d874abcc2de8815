#pragma once

#include <SDL2/SDL_stdinc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <kissfft/kiss_fftr.h>

namespace beatline {

// Width and height of the sound texture, in texels.
inline constexpr int kSoundTextureWidth = 1024;
inline constexpr int kSoundTextureHeight = 2;
// Bytes of one RGBA8 sound image: row 0 is the spectrum, row 1 the waveform.
inline constexpr size_t kSoundPixelBytes = size_t(kSoundTextureWidth) * kSoundTextureHeight * 4;
// Sample magnitudes averaged by loudness(): the first values of the latest chunk.
inline constexpr int kLoudnessRingSize = 100;
// Points of the real FFT; also the number of FFT input slots the frames map onto.
inline constexpr int kSpectrumFftSize = 1024;

// Owns one kiss_fftr forward plan. Allocating it is the only allocation of the
// analysis, so it happens once, before the audio thread runs the hook.
class RealFftPlan {
  public:
    explicit RealFftPlan(int points);
    ~RealFftPlan();
    RealFftPlan(const RealFftPlan&) = delete;
    RealFftPlan& operator=(const RealFftPlan&) = delete;

    // Unscaled forward transform: points reals in, points / 2 + 1 bins out.
    void forward(const float* input, kiss_fft_cpx* output) const noexcept;

  private:
    kiss_fftr_cfg config_ = nullptr;
};

// The music analysis behind the sound texture and the "sound" uniform.
//
// analyse() runs on the mixer's audio thread once per mixed chunk; pixels() and
// loudness() run on the main thread at any moment. They share no lock: the pixel
// image is handed over through three buffers swapped by one atomic slot, so the
// main thread always uploads one whole chunk's image, and the loudness ring holds
// relaxed atomics, so a reading may mix the magnitudes of two chunks.
//
// Everything starts at zero: until the first chunk, the image is transparent black
// and the loudness is 0. Large (about 45 KB); keep it on the heap.
class SoundAnalysis {
  public:
    SoundAnalysis();
    SoundAnalysis(const SoundAnalysis&) = delete;
    SoundAnalysis& operator=(const SoundAnalysis&) = delete;

    // Analyses one mixed chunk: interleaved signed 16-bit little-endian stereo,
    // byteLength bytes. Reads the stream, never writes it, and allocates nothing.
    // Chunks of any length are accepted: a trailing partial frame or value is
    // ignored, an empty chunk (no whole frame) leaves the image unchanged, and a
    // chunk of fewer than kLoudnessRingSize values refreshes only that many ring
    // entries. Audio thread only (one caller at a time).
    void analyse(const Uint8* stream, int byteLength) noexcept;

    // The newest complete image, kSoundPixelBytes of RGBA8, ready for glTexImage2D
    // at kSoundTextureWidth x kSoundTextureHeight. Main thread only; the pointer
    // and its bytes stay valid and unchanged until the next call.
    const uint8_t* pixels() noexcept;

    // Mean magnitude of the ring's samples, 0 to 32767. Any thread.
    int32_t loudness() const noexcept;

  private:
    float writeWaveformAndFftInput(const Uint8* stream, int64_t frames) noexcept;
    void writeSpectrum(float norm) noexcept;
    void updateLoudnessRing(const Uint8* stream, int64_t values) noexcept;
    void publishImage() noexcept;

    RealFftPlan fft_{kSpectrumFftSize};

    // Audio-thread state.
    std::array<float, kSpectrumFftSize> window_{};   // Hamming window of frames 0-1023
    std::array<float, kSpectrumFftSize> fftInput_{}; // slots not written by a chunk keep old values
    std::array<kiss_fft_cpx, kSpectrumFftSize / 2 + 1> fftOutput_{};
    std::array<uint8_t, kSoundPixelBytes> image_{}; // the image being built, kept between chunks
    int ringPosition_ = 0;                          // 0 to kLoudnessRingSize - 1
    uint8_t backBuffer_ = 2;                        // buffer the next publishImage() fills

    // Shared with the main thread.
    using ImageBuffer = std::array<uint8_t, kSoundPixelBytes>;
    std::array<ImageBuffer, 3> buffers_{};
    // Index of the buffer between the two threads, plus kFreshImage while the main
    // thread has not taken it yet.
    std::atomic<uint8_t> middleBuffer_{1};
    std::array<std::atomic<int16_t>, kLoudnessRingSize> ring_{};

    // Main-thread state.
    uint8_t frontBuffer_ = 0; // buffer returned by pixels()
};

// Post-mix callback for Mix_SetPostMix: pass a SoundAnalysis* as the user data.
void soundAnalysisPostMix(void* analysis, Uint8* stream, int byteLength);

} // namespace beatline
