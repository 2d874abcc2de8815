/*
 * Finds the tempo of encoded music. The music is decoded in the open mixer's format, folded to
 * mono and passed to tempo detection. Results are rounded to the precision a project stores before
 * they are shown or compared. DecodingMixer opens a silent mixer only when none is open, and the
 * tempo command scopes one around each decode.
 */
#include "tools/MusicTempo.h"

#include "audio/MusicChunk.h"

#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "content/ContentError.h"
#include "content/Log.h"
#include "content/SystemError.h"
#include "content/WholeFile.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>
#include <cmath>
#include <cstdio>

namespace beatline::tool {

namespace {

// Below this confidence the detection is a guess, not worth a warning.
constexpr double kSureEnough = 0.3;
// Relative tolerance: 0.02 means a project bpm within 2 % of the detected bpm, or of its double or
// half, counts as agreeing.
constexpr double kTempoTolerance = 0.02;

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

} // namespace

MusicTempo tempoOfMusic(const ByteBuffer& encoded) {
    MusicTempo result;
    // Empty input and input longer than INT_MAX bytes are refused before decoding, each with its
    // own message.
    if (encoded.empty() || encoded.length() > uint64_t(INT_MAX)) {
        result.error = encoded.empty() ? "the music is empty" : "the music is larger than 2 GB";
        return result;
    }
    AudioFormat format;
    Uint16 sampleFormat = 0;
    // Decoding targets the mixer's current frequency and channel count, so the mixer must already
    // be open when this runs.
    Mix_QuerySpec(&format.frequency, &sampleFormat, &format.channels);
    const std::unique_ptr<DecodedMusic> decoded = decodeWholeMusic(encoded.data(), encoded.length(), format);
    if (!decoded) {
        result.error = Mix_GetError();
        return result;
    }
    // Clamped to 1 so that a decoder reporting zero channels cannot cause a division by zero;
    // pcm.size() / channels gives frames, e.g. 88200 interleaved stereo samples make 44100 frames.
    const int channels = std::max(1, decoded->channels);
    const MonoMusic mono = monoForTempo(decoded->pcm.data(), decoded->pcm.size() / size_t(channels), channels,
                                        decoded->frequency);
    result.decoded = true;
    result.estimate = detectTempo(mono.samples.data(), mono.samples.size(), mono.sampleRate);
    return result;
}

TempoEstimate roundedForProject(const TempoEstimate& estimate) {
    TempoEstimate rounded = estimate;
    // Rounds to the stored precision: 127.996 bpm becomes 128.00, and an offset of 0.12345 beats
    // becomes 0.123.
    rounded.bpm = std::round(estimate.bpm * 100.0) / 100.0;
    rounded.beatOffset = std::round(estimate.beatOffset * 1000.0) / 1000.0;
    rounded.firstBeat = std::round(estimate.firstBeat * 1000.0) / 1000.0;
    rounded.confidence = std::round(estimate.confidence * 100.0) / 100.0;
    return rounded;
}

Json tempoJson(const TempoEstimate& estimate) {
    const TempoEstimate rounded = roundedForProject(estimate);
    return {{"bpm", rounded.bpm},
            {"beat_offset", rounded.beatOffset},
            {"first_beat_seconds", rounded.firstBeat},
            {"confidence", rounded.confidence}};
}

std::optional<std::string> tempoMismatch(double bpm, const TempoEstimate& detected) {
    // No warning when detection found nothing, is less sure than kSureEnough, or the project bpm
    // is not positive; the negated comparison also rejects NaN.
    if (detected.bpm <= 0.0 || detected.confidence < kSureEnough || !(bpm > 0.0)) return std::nullopt;
    // Example: a project at 140 bpm against a detected 70 bpm matches the double, since 140 / 140
    // - 1 = 0, so there is no mismatch.
    for (const double multiple : {1.0, 2.0, 0.5})
        if (std::abs(bpm / (detected.bpm * multiple) - 1.0) <= kTempoTolerance) return std::nullopt;
    const TempoEstimate rounded = roundedForProject(detected);
    return "the tempo (" + number(bpm, 2) + " bpm) is more than 2 % off the music's, detected as " +
           number(rounded.bpm, 2) + " bpm with its first beat at beat_offset " +
           number(rounded.beatOffset, 3) + " (see beatline tempo)";
}

DecodingMixer::DecodingMixer() {
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    // When a mixer is already open it is left as it is, and openedHere_ stays false so the
    // destructor does not close it.
    if (Mix_QuerySpec(&frequency, &format, &channels) != 0) return;
    // The dummy driver decodes like a sound card and plays nothing.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 1024) != 0)
        throw SystemError("Mix_OpenAudio",
                          std::string("Cannot open the audio mixer to decode music: ") + Mix_GetError());
    openedHere_ = true;
}

DecodingMixer::~DecodingMixer() {
    if (!openedHere_) return;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int tempo(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {}, {"--json"});
    if (parsed.positional.size() != 1) throw UsageError{"tempo needs one MUSIC file"};
    const std::string& path = parsed.positional[0];
    const ByteBuffer music(readFileBytes(path));
    MusicTempo found;
    {
        const DecodingMixer mixer;
        found = tempoOfMusic(music);
    }
    if (!found.decoded) throw ContentError(path + " does not decode as music: " + found.error);
    if (found.estimate.bpm <= 0.0)
        throw ContentError(path +
                           " has no steady beat to find a tempo in (silent, too short or without onsets)");
    if (parsed.flag("--json")) {
        logLine(LogLevel::Info, "tool", tempoJson(found.estimate).dump(2));
        return 0;
    }
    const TempoEstimate rounded = roundedForProject(found.estimate);
    logLine(LogLevel::Info, "tool",
            "Tempo: " + number(rounded.bpm, 2) + " bpm\nBeat offset: " + number(rounded.beatOffset, 3) +
                " beats (first beat at " + number(rounded.firstBeat, 3) + " s)\nConfidence: " +
                number(rounded.confidence, 2) + "\nIn project.json: \"bpm\": " + number(rounded.bpm, 2) +
                ", \"beat_offset\": " + number(rounded.beatOffset, 3));
    return 0;
}

} // namespace beatline::tool
