#include "audio/TempoDetection.h"

#include "audio/SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

namespace beatline {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The spectrum is taken of the music brought down to about 11 kHz: kicks, snares and hats
// all keep (or fold) their onsets there, at a quarter of the cost.
constexpr double kAnalysisRate = 11025.0;
constexpr int kWindow = 256; // samples, about 23 ms: sharp enough in time for onsets
constexpr int kHop = 64;     // samples, about 5.8 ms between onset-strength values
// Bins up to this frequency make the low band whose onsets (kicks, bass) mark the beat.
constexpr double kLowBandHz = 200.0;
// Onset strengths are measured against their mean over this long a stretch on each side.
constexpr double kLocalMeanSeconds = 0.2;
// Harmonics of the pulse that count for a tempo: sharp onsets put energy in several.
constexpr int kHarmonics = 4;
// Octave errors are settled by the harmonics first and by this preference second: a tempo
// one octave from 120 bpm counts for this much less.
constexpr double kOctaveWidth = 1.5;
// The music starts where a block first reaches this share of the loud blocks' level.
constexpr double kStartLevel = 0.05;
constexpr double kShortestMusic = 4.0; // seconds
// A slower octave is the beat when the kicks' pulse there is at least this share of the strongest.
constexpr double kBeatPulseShare = 0.5;

struct OnsetEnvelopes {
    double rate = 0.0;          // values per second
    double fullFirstTime = 0.0; // seconds of value 0 of `full`
    double lowFirstTime = 0.0;  // seconds of value 0 of `low`
    std::vector<float> full;    // spectral flux of compressed magnitudes over all bins: every onset
    std::vector<float> low;     // spectral flux of plain magnitudes in the low band: kicks and bass
    double musicStart = 0.0;    // seconds
};

// Averaging by this factor brings `sampleRate` down to about kAnalysisRate.
int decimation(int sampleRate) {
    return std::max(1, int(std::lround(sampleRate / kAnalysisRate)));
}

// Each value minus the mean around it, kept only where it rises above: the peaks.
void keepPeaks(std::vector<float>& values, int radius) {
    std::vector<double> prefix(values.size() + 1, 0.0);
    for (size_t i = 0; i < values.size(); ++i)
        prefix[i + 1] = prefix[i] + values[i];
    std::vector<float> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t from = i >= size_t(radius) ? i - size_t(radius) : 0;
        const size_t to = std::min(values.size(), i + size_t(radius) + 1);
        const double mean = (prefix[to] - prefix[from]) / double(to - from);
        out[i] = float(std::max(0.0, double(values[i]) - mean));
    }
    values = std::move(out);
}

// Where a block of `hop` samples first reaches kStartLevel of the loud blocks' level.
double musicStart(std::span<const float> samples, int hop, double rate) {
    std::vector<float> levels;
    for (size_t start = 0; start + size_t(hop) <= samples.size(); start += size_t(hop)) {
        double sum = 0.0;
        for (size_t i = start; i < start + size_t(hop); ++i)
            sum += double(samples[i]) * samples[i];
        levels.push_back(float(std::sqrt(sum / hop)));
    }
    if (levels.empty()) return 0.0;
    std::vector<float> sorted = levels;
    const auto loud = sorted.begin() + std::ptrdiff_t(sorted.size() * 9 / 10);
    std::nth_element(sorted.begin(), loud, sorted.end());
    const float threshold = float(kStartLevel) * *loud;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > threshold) return double(i) * hop / rate;
    return 0.0;
}

// First bins of the bands the onset strength sums over: single bins at the bottom, then
// bands a quarter wider each, about 25 in all, as hearing groups frequencies.
std::vector<int> bandStarts(int bins) {
    std::vector<int> starts;
    for (int start = 1; start <= bins; start = std::max(start + 1, int(std::lround(start * 1.25))))
        starts.push_back(start);
    return starts;
}

OnsetEnvelopes onsetEnvelopes(const float* mono, size_t frames, int sampleRate) {
    // Music at the analysis rate already is read in place.
    const int factor = decimation(sampleRate);
    const double rate = double(sampleRate) / factor;
    std::vector<float> decimated;
    if (factor > 1) {
        decimated.resize(frames / size_t(factor));
        for (size_t i = 0; i < decimated.size(); ++i) {
            float sum = 0.0f;
            for (int j = 0; j < factor; ++j)
                sum += mono[i * size_t(factor) + size_t(j)];
            decimated[i] = sum / float(factor);
        }
    }
    const std::span<const float> samples =
        factor > 1 ? std::span<const float>(decimated) : std::span<const float>(mono, frames);

    OnsetEnvelopes envelopes;
    envelopes.rate = rate / kHop;
    // The flux of value n compares the windows starting at n and n - 1 hops. Plain magnitudes
    // rise fastest as an onset passes the middle of the window; compressed ones as soon as a
    // loud onset enters its leading quarter, where the window is already half open.
    envelopes.lowFirstTime = (kWindow / 2.0 - kHop / 2.0) / rate;
    envelopes.fullFirstTime = (kWindow * 3.0 / 4.0 - kHop / 2.0) / rate;
    envelopes.musicStart = musicStart(samples, kHop, rate);
    if (samples.size() < size_t(kWindow)) return envelopes;

    RealFftPlan fft(kWindow);
    std::vector<float> window(kWindow);
    for (int i = 0; i < kWindow; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(kTwoPi * i / kWindow));
    const int bins = kWindow / 2;
    const int lowBins = std::max(2, int(kLowBandHz * kWindow / rate));
    const std::vector<int> bands = bandStarts(bins);
    std::vector<float> input(kWindow);
    std::vector<kiss_fft_cpx> spectrum(size_t(bins) + 1);
    std::vector<float> previous(bands.size(), 0.0f), previousPlain(size_t(lowBins) + 1, 0.0f);
    const size_t count = (samples.size() - size_t(kWindow)) / kHop + 1;
    envelopes.full.reserve(count);
    envelopes.low.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        const float* frame = samples.data() + n * kHop;
        for (int i = 0; i < kWindow; ++i)
            input[size_t(i)] = frame[i] * window[size_t(i)];
        fft.forward(input.data(), spectrum.data());
        float full = 0.0f, low = 0.0f;
        // Plain magnitudes in the low band: a kick stands far above the low end of a hat's hiss.
        for (int k = 1; k <= lowBins; ++k) {
            const kiss_fft_cpx bin = spectrum[size_t(k)];
            const float magnitude = std::sqrt(bin.r * bin.r + bin.i * bin.i) / kWindow;
            low += std::max(0.0f, magnitude - previousPlain[size_t(k)]);
            previousPlain[size_t(k)] = magnitude;
        }
        // Compressed band levels everywhere: a soft hat's rise counts beside a loud kick's.
        for (size_t b = 0; b < bands.size(); ++b) {
            const int end = b + 1 < bands.size() ? bands[b + 1] : bins + 1;
            float energy = 0.0f;
            for (int k = bands[b]; k < end; ++k)
                energy += spectrum[size_t(k)].r * spectrum[size_t(k)].r +
                          spectrum[size_t(k)].i * spectrum[size_t(k)].i;
            const float level = std::log1p(1000.0f * std::sqrt(energy) / kWindow);
            full += std::max(0.0f, level - previous[b]);
            previous[b] = level;
        }
        // The first window has nothing before it to rise from.
        envelopes.full.push_back(n == 0 ? 0.0f : full);
        envelopes.low.push_back(n == 0 ? 0.0f : low);
    }
    const int radius = std::max(1, int(kLocalMeanSeconds * envelopes.rate));
    keepPeaks(envelopes.full, radius);
    keepPeaks(envelopes.low, radius);
    return envelopes;
}

// Sizes kiss_fft does quickly: products of 2, 3 and 5.
size_t fastSize(size_t at_least) {
    for (size_t size = std::max<size_t>(at_least, 2);; ++size) {
        size_t rest = size;
        for (size_t factor : {2u, 3u, 5u})
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1 && size % 2 == 0) return size;
    }
}

// The magnitude spectrum of the onset strengths, zero-padded fourfold so that it can be
// read between bins by straight lines.
struct PulseSpectrum {
    double binHz = 0.0;
    std::vector<float> magnitude;

    double at(double hz) const {
        const double position = hz / binHz;
        const auto bin = size_t(position);
        if (bin + 1 >= magnitude.size()) return 0.0;
        const double t = position - double(bin);
        return magnitude[bin] * (1.0 - t) + magnitude[bin + 1] * t;
    }
};

PulseSpectrum pulseSpectrum(const std::vector<float>& onsets, double rate) {
    const size_t size = fastSize(onsets.size() * 4);
    std::vector<float> input(size, 0.0f);
    const double mean = std::accumulate(onsets.begin(), onsets.end(), 0.0) / double(onsets.size());
    for (size_t i = 0; i < onsets.size(); ++i)
        input[i] = float(onsets[i] - mean);
    std::vector<kiss_fft_cpx> output(size / 2 + 1);
    RealFftPlan(int(size)).forward(input.data(), output.data());
    PulseSpectrum spectrum;
    spectrum.binHz = rate / double(size);
    spectrum.magnitude.resize(output.size());
    for (size_t k = 0; k < output.size(); ++k)
        spectrum.magnitude[k] = std::hypot(output[k].r, output[k].i);
    return spectrum;
}

double harmonicScore(const PulseSpectrum& spectrum, double bpm) {
    double score = 0.0;
    for (int h = 1; h <= kHarmonics; ++h)
        score += spectrum.at(h * bpm / 60.0);
    return score;
}

// The same score computed exactly at one tempo: the onsets' Fourier sums at its harmonics.
double exactHarmonicScore(const std::vector<float>& onsets, double rate, double bpm) {
    double score = 0.0;
    for (int h = 1; h <= kHarmonics; ++h) {
        const std::complex<double> step = std::polar(1.0, -kTwoPi * h * bpm / 60.0 / rate);
        std::complex<double> turn = 1.0, sum = 0.0;
        for (size_t i = 0; i < onsets.size(); ++i) {
            sum += double(onsets[i]) * turn;
            turn *= step;
            // Keeps the rotation on the unit circle over hundreds of thousands of steps.
            if ((i & 1023) == 1023) turn /= std::abs(turn);
        }
        score += std::abs(sum);
    }
    return score;
}

double octavePreference(double bpm) {
    const double octaves = std::log2(bpm / 120.0) / kOctaveWidth;
    return std::exp(-0.5 * octaves * octaves);
}

struct Coarse {
    double bpm = 0.0;
    double step = 0.0;
};

Coarse coarseTempo(const PulseSpectrum& spectrum) {
    Coarse best;
    // Half a bin of the padded spectrum: no peak falls between two candidates.
    best.step = std::min(0.25, 60.0 * spectrum.binHz / 2.0);
    double bestScore = -1.0;
    for (double bpm = kSlowestTempo; bpm <= kFastestTempo; bpm += best.step) {
        const double score = harmonicScore(spectrum, bpm) * octavePreference(bpm);
        if (score > bestScore) {
            bestScore = score;
            best.bpm = bpm;
        }
    }
    return best;
}

// The peak of the exact score near `coarse`, by golden-section search.
double fineTempo(const std::vector<float>& onsets, double rate, const Coarse& coarse) {
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = coarse.bpm - 2.0 * coarse.step, b = coarse.bpm + 2.0 * coarse.step;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = exactHarmonicScore(onsets, rate, c), fd = exactHarmonicScore(onsets, rate, d);
    while (b - a > 0.002) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = exactHarmonicScore(onsets, rate, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = exactHarmonicScore(onsets, rate, d);
        }
    }
    return (a + b) / 2.0;
}

// Linear interpolation of `values` at a fractional index; 0 outside.
double sampleAt(const std::vector<float>& values, double position) {
    if (position < 0.0) return 0.0;
    const auto i = size_t(position);
    if (i + 1 >= values.size()) return 0.0;
    const double t = position - double(i);
    return values[i] * (1.0 - t) + values[i + 1] * t;
}

struct Phase {
    double offset = 0.0;     // in onset values, 0 to one period
    double confidence = 0.0; // how far the best grid stands above the average grid
};

// The grid of `period` (in onset values) that lands on the strongest onsets.
Phase beatPhase(const std::vector<float>& onsets, double period) {
    const int candidates = std::max(4, int(std::ceil(period)));
    std::vector<double> scores(static_cast<size_t>(candidates));
    for (int c = 0; c < candidates; ++c) {
        const double phase = period * c / candidates;
        double sum = 0.0;
        for (double position = phase; position < double(onsets.size()); position += period)
            sum += sampleAt(onsets, position);
        scores[size_t(c)] = sum;
    }
    const auto best = size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
    // A parabola through the best and its neighbours (the grid wraps around) finds the
    // peak between candidates.
    const double before = scores[(best + size_t(candidates) - 1) % size_t(candidates)];
    const double after = scores[(best + 1) % size_t(candidates)];
    const double peak = scores[best];
    const double curvature = before - 2.0 * peak + after;
    const double shift = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    Phase phase;
    phase.offset = std::fmod(period * (double(best) + shift) / candidates + period, period);
    const double mean = std::accumulate(scores.begin(), scores.end(), 0.0) / double(candidates);
    // Squared, so that noise (whose best grid stands little above the rest) scores near 0.
    const double contrast = peak > 0.0 ? std::clamp((peak - mean) / peak, 0.0, 1.0) : 0.0;
    phase.confidence = contrast * contrast;
    return phase;
}

// The strongest pulse of `spectrum` within a step of `bpm`.
double pulseNear(const PulseSpectrum& spectrum, double bpm, double step) {
    double strongest = 0.0;
    for (double at = bpm - step; at <= bpm + step; at += step / 4.0)
        strongest = std::max(strongest, spectrum.at(at / 60.0));
    return strongest;
}

// Of the tempo found and its half and double, the beat is the slowest pulse the kicks and
// bass keep: a kick on every beat with hats between has all its onsets at twice the beat.
double beatLevel(const PulseSpectrum& low, const Coarse& coarse) {
    double strongest = 0.0;
    std::vector<std::pair<double, double>> levels; // bpm, pulse
    for (const double bpm : {coarse.bpm / 2.0, coarse.bpm, coarse.bpm * 2.0}) {
        if (bpm < kSlowestTempo - coarse.step || bpm > kFastestTempo + coarse.step) continue;
        levels.emplace_back(bpm, pulseNear(low, bpm, coarse.step * bpm / coarse.bpm));
        strongest = std::max(strongest, levels.back().second);
    }
    for (const auto& [bpm, pulse] : levels)
        if (pulse >= kBeatPulseShare * strongest) return bpm;
    return coarse.bpm;
}

} // namespace

TempoEstimate detectTempo(const float* mono, size_t frames, int sampleRate) {
    TempoEstimate estimate;
    if (mono == nullptr || sampleRate <= 0 || double(frames) < kShortestMusic * sampleRate) return estimate;
    const OnsetEnvelopes envelopes = onsetEnvelopes(mono, frames, sampleRate);
    if (envelopes.full.size() < 4 ||
        std::all_of(envelopes.full.begin(), envelopes.full.end(), [](float v) { return v <= 0.0f; }))
        return estimate;

    const PulseSpectrum spectrum = pulseSpectrum(envelopes.full, envelopes.rate);
    Coarse coarse = coarseTempo(spectrum);
    // Without a low band (no kick, no bass) every onset counts alike.
    const bool kicks =
        std::any_of(envelopes.low.begin(), envelopes.low.end(), [](float v) { return v > 0.0f; });
    if (kicks) {
        const double bpm = beatLevel(pulseSpectrum(envelopes.low, envelopes.rate), coarse);
        coarse.step *= bpm / coarse.bpm;
        coarse.bpm = bpm;
    }
    const double bpm = fineTempo(envelopes.full, envelopes.rate, coarse);

    const double period = envelopes.rate * 60.0 / bpm; // in onset values
    // Beats are where the kicks are.
    const Phase phase = beatPhase(kicks ? envelopes.low : envelopes.full, period);
    const double periodSeconds = 60.0 / bpm;
    const double gridTime =
        (kicks ? envelopes.lowFirstTime : envelopes.fullFirstTime) + phase.offset / envelopes.rate;
    // The grid beat nearest the start: a soft attack or a short pickup still counts from
    // the beat it leads to.
    const double beats = std::round((envelopes.musicStart - gridTime) / periodSeconds);
    estimate.bpm = bpm;
    estimate.firstBeat = gridTime + beats * periodSeconds;
    estimate.beatOffset = estimate.firstBeat * bpm / 60.0;
    estimate.confidence = phase.confidence;
    return estimate;
}

MonoMusic monoForTempo(const int16_t* interleaved, size_t frames, int channels, int sampleRate) {
    MonoMusic mono;
    if (channels <= 0 || sampleRate <= 0) return mono;
    const int factor = decimation(sampleRate);
    mono.sampleRate = sampleRate / factor;
    mono.samples.resize(frames / size_t(factor));
    const size_t values = size_t(factor) * size_t(channels); // averaged into one sample
    const float scale = 1.0f / (32768.0f * float(values));
    for (size_t i = 0; i < mono.samples.size(); ++i) {
        const int16_t* first = interleaved + i * values;
        int32_t sum = 0;
        for (size_t v = 0; v < values; ++v)
            sum += first[v];
        mono.samples[i] = float(sum) * scale;
    }
    return mono;
}

} // namespace beatline
