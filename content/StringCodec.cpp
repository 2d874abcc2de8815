// String codec of the content package: varints, the LZ77-style
// compressor and decompressor, and the scrambler.
//
// The compressor's output is part of the package format, fixed byte for byte, so every
// speed-up here is one that cannot change a decision of the reference algorithm:
//
// - A bucket holds its twelve positions as a shift register, newest first, instead of
//   a ring with a round-robin counter: same contents, same visiting order (newest
//   first), same eviction (oldest first), no index arithmetic.
// - Next to each position the bucket keeps the input byte there (its "tag"). A slot
//   whose tag differs from the current byte has a common run of length 0, hence gain
//   0, and can never be kept; one SSE2 comparison finds the slots worth looking at.
// - Positions only grow, so distances only grow along the visit. The estimated gain
//   never decreases with the length and never increases with the distance, so a later
//   candidate can only beat the kept one if its common run is longer, which needs
//   in[p + bestLength] == in[pos + bestLength]. That one byte is tested for all the
//   remaining candidates at once, without branches, and only the survivors are
//   measured; once one of them is kept, only the survivors after it are tested again.
// - Common runs are measured sixteen bytes at a time.
// - The table is per thread and reused: a generation number in every bucket makes a
//   bucket from an earlier string count as empty, so compressing a short name does
//   not clear 4096 buckets.
//
// The decompressor reads varints eight bytes at a time and copies in 16-byte steps
// while it is at least kSlack bytes away from the end of the output, exactly near it;
// anything the wide copies write past the cursor is overwritten by later tokens or
// cleared when the input ends early.

#include "content/StringCodec.h"

#include "content/ContentError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

// BEATLINE_CODEC_NO_SIMD selects the portable code paths (used to test them on x86).
#if !defined(BEATLINE_CODEC_NO_SIMD) &&                                                                      \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define BEATLINE_CODEC_SSE2 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define BEATLINE_LIKELY(x) __builtin_expect(!!(x), 1)
#define BEATLINE_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define BEATLINE_LIKELY(x) (x)
#define BEATLINE_UNLIKELY(x) (x)
#endif

namespace beatline {
namespace {

// ---------------------------------------------------------------------------------
// Small helpers

[[noreturn]] void malformed() {
    throw ContentError("Malformed data while uncompressing");
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void copy16(uint8_t* dst, const uint8_t* src) {
#ifdef BEATLINE_CODEC_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
#else
    uint8_t tmp[16];
    std::memcpy(tmp, src, 16);
    std::memcpy(dst, tmp, 16);
#endif
}

inline uint8_t* putVarint(uint8_t* out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = uint8_t(value) | 0x80;
        value >>= 7;
    }
    *out++ = uint8_t(value);
    return out;
}

// ---------------------------------------------------------------------------------
// Compressor

constexpr size_t kBucketCount = 4096;
constexpr unsigned kSlotCount = 12;
constexpr size_t kHashBytes = 5;
constexpr size_t kMinMatch = 5;

inline uint32_t hash5(const uint8_t* p) {
    uint32_t h = 0x811C9DC5u;
    h = (h ^ p[0]) * 16777619u;
    h = (h ^ p[1]) * 16777619u;
    h = (h ^ p[2]) * 16777619u;
    h = (h ^ p[3]) * 16777619u;
    h = (h ^ p[4]) * 16777619u;
    return h;
}

// Bytes the format's cost estimate charges for a varint of value x (capped at four).
inline size_t estimatedBytes(uint64_t x) {
    return 1 + size_t(x > 127) + size_t(x > 16383) + size_t(x > 2097151);
}

// Length of the common run of a[0..] and b[0..], with b + length <= end (a < b).
inline size_t commonRun(const uint8_t* a, const uint8_t* b, const uint8_t* end) {
    const uint8_t* const start = b;
    while (end - b >= 8) {
        const uint64_t diff = load64(a) ^ load64(b);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return size_t(b - start) + (std::countr_zero(diff) >> 3);
            else
                return size_t(b - start) + (std::countl_zero(diff) >> 3);
        }
        a += 8;
        b += 8;
    }
    while (b < end && *a == *b) {
        ++a;
        ++b;
    }
    return size_t(b - start);
}

// Length of the common run of earlier[0..] and cur[0..] (earlier < cur), with
// cur + length <= end.
inline size_t runLength(const uint8_t* earlier, const uint8_t* cur, const uint8_t* end) {
#ifdef BEATLINE_CODEC_SSE2
    if (end - cur >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (equal != 0xFFFF) return size_t(std::countr_zero(~equal));
        return 16 + commonRun(earlier + 16, cur + 16, end);
    }
#endif
    return commonRun(earlier, cur, end);
}

// One bucket of the match table. The format's reference bucket is a ring of twelve slots
// with a round-robin counter, visited newest first and overwritten oldest first; this
// one holds the same positions as a shift register, newest first, which gives the same
// visiting order without the index arithmetic.
template <typename Slot> struct alignas(64) Bucket {
    uint32_t meta;           // generation << 4 | number of positions held (0 to 12)
    uint8_t tag[kSlotCount]; // in[position] for each position held; meta and tags form one 16-byte load
    Slot slot[kSlotCount];   // positions, newest first
};
static_assert(sizeof(Bucket<uint32_t>) == 64, "a 32-bit bucket fills one cache line");
static_assert(offsetof(Bucket<uint32_t>, tag) == 4);

constexpr uint32_t kMaxGeneration = (uint32_t(1) << 28) - 1;

// Pushes `position` (whose byte is `byte`) in front of the bucket, dropping the oldest,
// and writes `meta`.
template <typename Slot>
inline void pushPosition(Bucket<Slot>& bucket, size_t position, uint8_t byte, uint32_t meta) {
#ifdef BEATLINE_CODEC_SSE2
    auto* header = reinterpret_cast<__m128i*>(&bucket);
    __m128i tags = _mm_slli_si128(_mm_loadu_si128(header), 1); // tag i moves to i + 1
    tags = _mm_and_si128(tags, _mm_set_epi32(-1, -1, int32_t(0xFFFFFF00), 0));
    tags = _mm_or_si128(tags, _mm_set_epi32(0, 0, int32_t(byte), int32_t(meta)));
    _mm_storeu_si128(header, tags);
    if constexpr (sizeof(Slot) == 4) {
        auto* s = reinterpret_cast<uint8_t*>(bucket.slot);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 28));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 20), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 32), c);
    } else {
        std::memmove(bucket.slot + 1, bucket.slot, sizeof(Slot) * (kSlotCount - 1));
    }
#else
    std::memmove(bucket.tag + 1, bucket.tag, kSlotCount - 1);
    bucket.tag[0] = byte;
    bucket.meta = meta;
    std::memmove(bucket.slot + 1, bucket.slot, sizeof(Slot) * (kSlotCount - 1));
#endif
    bucket.slot[0] = Slot(position);
}

// Bit k set when the k-th newest held position starts with `byte`.
template <typename Slot> inline unsigned tagMatches(const Bucket<Slot>& bucket, unsigned held, uint8_t byte) {
#ifdef BEATLINE_CODEC_SSE2
    const __m128i header = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&bucket));
    const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(header, _mm_set1_epi8(char(byte)))));
    return (equal >> 4) & ((1u << held) - 1);
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < held; ++i)
        mask |= unsigned(bucket.tag[i] == byte) << i;
    return mask;
#endif
}

inline uint8_t* putLiteralRun(uint8_t* out, const uint8_t* bytes, size_t count) {
    out = putVarint(out, 2 * uint64_t(count) + 1);
    std::memcpy(out, bytes, count);
    return out + count;
}

inline uint8_t* putMatch(uint8_t* out, uint64_t distance, uint64_t length) {
    const uint64_t k = length - 4;
    if (k < 8) return putVarint(out, 2 * (8 * distance + k));
    out = putVarint(out, 16 * distance);
    return putVarint(out, k);
}

// The package compressor on in[0..n); writes into out (large enough) and returns
// the number of bytes written. Buckets whose generation is not `generation` are empty.
template <typename Slot>
size_t compressWithTable(const uint8_t* in, size_t n, Bucket<Slot>* table, uint32_t generation,
                         uint8_t* out) {
    uint8_t* op = putVarint(out, n);
    size_t pos = 0;
    size_t literalStart = 0; // the pending literal run is in[literalStart..pos)
    if (n >= kHashBytes) {
        const uint8_t* const end = in + n;
        const size_t lastHashed = n - kHashBytes; // positions with at least 5 bytes left
        while (pos <= lastHashed) {
            const uint8_t* const cur = in + pos;
            Bucket<Slot>& bucket = table[hash5(cur) & (kBucketCount - 1)];
            unsigned held = bucket.meta & 15;
            if (BEATLINE_UNLIKELY((bucket.meta >> 4) != generation)) {
                // A bucket of an earlier string: empty it, so that every slot holds a position
                // inside this input (0) and can be probed without a bounds check.
                held = 0;
                std::memset(bucket.slot, 0, sizeof bucket.slot);
            }
            const unsigned candidates = tagMatches(bucket, held, *cur);

            size_t bestLength = 0, bestDistance = 0;
            if (candidates != 0) {
                const size_t remaining = n - pos;
                size_t bestGain = 0;
                // Measures the k-th newest candidate and keeps it on a strictly greater gain.
                auto evaluate = [&](unsigned k) {
                    const size_t p = size_t(bucket.slot[k]);
                    const size_t length = runLength(in + p, cur, end);
                    const size_t distance = pos - p;
                    size_t cost = estimatedBytes(16 * uint64_t(distance));
                    if (length >= 8) cost += estimatedBytes(length - 4);
                    const size_t gain = length > cost ? length - cost : 0;
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestLength = length;
                        bestDistance = distance;
                    }
                };
                evaluate(unsigned(std::countr_zero(candidates)));
                // Only a candidate longer than the kept run can gain more (see top). Test
                // the byte just past the kept run for all the others at once; measure the
                // survivors in order; once one is kept, only the survivors after it can
                // still beat it, and they are tested again at the new length.
                unsigned rest = candidates & (candidates - 1);
                bool firstRound = true;
                while (rest != 0 && bestLength < remaining) {
                    const uint8_t wanted = cur[bestLength];
                    const uint8_t* const probe = in + bestLength;
                    unsigned survivors = 0;
                    if (firstRound) {
                        // Every slot holds a position inside the input: no branches needed.
                        for (unsigned k = 0; k < kSlotCount; ++k)
                            survivors |= unsigned(probe[bucket.slot[k]] == wanted) << k;
                        survivors &= rest;
                        firstRound = false;
                    } else {
                        for (unsigned m = rest; m != 0; m &= m - 1) {
                            const unsigned k = unsigned(std::countr_zero(m));
                            survivors |= unsigned(probe[bucket.slot[k]] == wanted) << k;
                        }
                    }
                    const size_t kept = bestLength;
                    while (survivors != 0) {
                        const unsigned k = unsigned(std::countr_zero(survivors));
                        survivors &= survivors - 1;
                        evaluate(k);
                        if (bestLength != kept) break;
                    }
                    rest = survivors;
                }
            }

            pushPosition(bucket, pos, *cur, (generation << 4) | (held < kSlotCount ? held + 1 : kSlotCount));

            if (bestLength >= kMinMatch) {
                if (pos > literalStart) op = putLiteralRun(op, in + literalStart, pos - literalStart);
                op = putMatch(op, bestDistance, bestLength);
                pos += bestLength;
                literalStart = pos;
            } else {
                ++pos;
            }
        }
    }
    if (n > literalStart) op = putLiteralRun(op, in + literalStart, n - literalStart);
    return size_t(op - out);
}

// The per-thread table for inputs whose positions + 1 fit 32 bits.
struct ThreadTable {
    std::unique_ptr<Bucket<uint32_t>[]> buckets;
    uint32_t generation = 0;

    // Returns the generation that marks buckets of the next string.
    uint32_t nextGeneration() {
        if (!buckets || generation == kMaxGeneration) {
            if (!buckets)
                buckets = std::make_unique<Bucket<uint32_t>[]>(kBucketCount); // value-initialised: zero
            else
                std::memset(static_cast<void*>(buckets.get()), 0, kBucketCount * sizeof(Bucket<uint32_t>));
            generation = 0; // every bucket now holds generation 0
        }
        return ++generation;
    }
};

// ---------------------------------------------------------------------------------
// Decompressor

// Reads a varint. Returns false when the input ends before it is complete; throws when
// it is longer than ten bytes or its value does not fit 64 bits.
inline bool readVarintSlow(const uint8_t*& ip, const uint8_t* end, uint64_t& value) {
    uint64_t result = 0;
    for (unsigned i = 0;; ++i) {
        if (ip == end) return false;
        const uint8_t byte = *ip++;
        if (i == 9 && byte > 1) malformed(); // an eleventh byte would follow, or bits above bit 63 are set
        result |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
}

inline bool readVarint(const uint8_t*& ip, const uint8_t* end, uint64_t& value) {
    if constexpr (std::endian::native == std::endian::little) {
        if (BEATLINE_LIKELY(end - ip >= 8)) {
            uint64_t x = load64(ip);
            if (BEATLINE_LIKELY((x & 0x80) == 0)) {
                value = x & 0x7F;
                ip += 1;
                return true;
            }
            const uint64_t stops = ~x & 0x8080808080808080ull;
            if (BEATLINE_LIKELY(stops != 0)) {
                const unsigned bits = unsigned(std::countr_zero(stops)) + 1; // 8 x byte count
                if (bits < 64) x &= (uint64_t(1) << bits) - 1;
                x = (x & 0x007F007F007F007Full) | ((x & 0x7F007F007F007F00ull) >> 1);
                x = (x & 0x00003FFF00003FFFull) | ((x & 0x3FFF00003FFF0000ull) >> 2);
                x = (x & 0x000000000FFFFFFFull) | ((x & 0x0FFFFFFF00000000ull) >> 4);
                value = x;
                ip += bits / 8;
                return true;
            }
        }
    }
    return readVarintSlow(ip, end, value);
}

// The wide copies write at most this far past the cursor.
constexpr size_t kSlack = 32;

// The output made before the first token: enough for what ordinary texts expand to, so
// they are decoded without growing it, and at most a small multiple of the input.
inline size_t initialOutputBytes(size_t inputLength) {
    return inputLength <= (std::numeric_limits<size_t>::max() - 4096) / 8
               ? 8 * inputLength + 4096
               : std::numeric_limits<size_t>::max();
}

// Copies a match of `length` bytes from `distance` back (1 <= distance <= op - start),
// with front-to-back semantics. The caller guarantees op + length + kSlack <= end of
// output when `wide` is true, and op + length <= end otherwise.
inline void copyMatch(uint8_t* op, size_t distance, size_t length, bool wide) {
    const uint8_t* src = op - distance;
    if (wide) {
        uint8_t* const stop = op + length;
        if (distance < 16) {
            // Grow the copied period to 16 bytes or more: [src, op) repeats with period
            // `distance`, so it also repeats with any multiple of it.
            size_t step = distance;
            while (step < 16) {
                copy16(op, op - step);
                op += step;
                step *= 2;
            }
            src = op - step;
            if (op >= stop) return;
        }
        // Two 16-byte copies cover most matches; the second may read what the first wrote.
        copy16(op, src);
        copy16(op + 16, src + 16);
        op += 32;
        src += 32;
        while (op < stop) {
            copy16(op, src);
            op += 16;
            src += 16;
        }
        return;
    }
    if (distance >= length) {
        std::memcpy(op, src, length);
    } else {
        for (size_t i = 0; i < length; ++i)
            op[i] = src[i];
    }
}

// ---------------------------------------------------------------------------------
// Scrambler keystream, computed at compile time

struct CollatzRun {
    size_t period = 0;   // steps from the seed to 1
    int64_t largest = 0; // largest state reached on the way
};

constexpr CollatzRun collatzRun(int64_t seed) {
    CollatzRun run;
    int64_t s = seed;
    run.largest = s;
    do {
        s = (s & 1) ? 3 * s + 1 : s / 2;
        run.largest = std::max(run.largest, s);
        ++run.period;
    } while (s != 1);
    return run;
}

constexpr CollatzRun kSeedRun = collatzRun(kScramblerSeed);
static_assert(kScramblerSeed > 1, "the keystream needs a seed above 1");
static_assert(kSeedRun.largest < (int64_t(1) << 31), "the seed's sequence must stay inside int32");

constexpr size_t kKeystreamPeriod = kSeedRun.period;
// One block is a whole number of periods and of 64-byte chunks.
constexpr size_t kKeystreamBlock = std::lcm(kKeystreamPeriod, size_t(64));
static_assert(kKeystreamBlock <= 65536, "keystream block too large for a static table");
static_assert(kUnscramblePieceBytes % kKeystreamBlock == 0, "pieces must hold whole keystream blocks");

constexpr std::array<uint8_t, kKeystreamBlock> makeKeystream() {
    std::array<uint8_t, kKeystreamBlock> bytes{};
    int32_t s = kScramblerSeed;
    for (size_t i = 0; i < kKeystreamBlock; ++i) {
        s = (s & 1) ? 3 * s + 1 : s / 2;
        if (s == 1) s = kScramblerSeed;
        bytes[i] = uint8_t(s & 0xFF);
    }
    return bytes;
}

alignas(64) constexpr std::array<uint8_t, kKeystreamBlock> kKeystream = makeKeystream();

// destination = source ^ key; the two may be the same buffer.
inline void xorWith(uint8_t* destination, const uint8_t* source, const uint8_t* key, size_t length) {
    size_t i = 0;
#ifdef BEATLINE_CODEC_SSE2
    for (; i + 64 <= length; i += 64) {
        const auto* s = reinterpret_cast<const __m128i*>(source + i);
        auto* d = reinterpret_cast<__m128i*>(destination + i);
        const auto* k = reinterpret_cast<const __m128i*>(key + i);
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(s + 0), _mm_load_si128(k + 0));
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(s + 1), _mm_load_si128(k + 1));
        const __m128i c = _mm_xor_si128(_mm_loadu_si128(s + 2), _mm_load_si128(k + 2));
        const __m128i e = _mm_xor_si128(_mm_loadu_si128(s + 3), _mm_load_si128(k + 3));
        _mm_storeu_si128(d + 0, a);
        _mm_storeu_si128(d + 1, b);
        _mm_storeu_si128(d + 2, c);
        _mm_storeu_si128(d + 3, e);
    }
#endif
    for (; i + 8 <= length; i += 8) {
        uint64_t v = load64(source + i) ^ load64(key + i);
        std::memcpy(destination + i, &v, 8);
    }
    for (; i < length; ++i)
        destination[i] = source[i] ^ key[i];
}

} // namespace

// ---------------------------------------------------------------------------------

void appendVarint(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t bytes[10];
    uint8_t* end = putVarint(bytes, value);
    out.insert(out.end(), bytes, end);
}

std::vector<uint8_t> compressText(const uint8_t* data, size_t length) {
    // The tokens go to an uninitialised buffer of the worst-case size, of which only the
    // used part is ever touched, and then to the result.
    size_t written;
    std::unique_ptr<uint8_t[]> buffer;
    if (length <= std::numeric_limits<uint32_t>::max()) {
        // Worst case: a one-byte literal run before every five-byte match with a distance
        // of up to 6 varint bytes gives 8 bytes per 6; plus header and final run headers.
        buffer.reset(new uint8_t[length + length / 2 + 64]);
        if (length < kHashBytes) {
            written = compressWithTable<uint32_t>(data, length, nullptr, 0, buffer.get());
        } else {
            thread_local ThreadTable table;
            const uint32_t generation = table.nextGeneration();
            written = compressWithTable(data, length, table.buckets.get(), generation, buffer.get());
        }
    } else {
        // Positions beyond 32 bits: a fresh 64-bit table (all generation 0, so use 1).
        auto table = std::make_unique<Bucket<uint64_t>[]>(kBucketCount);
        buffer.reset(new uint8_t[2 * length + 64]);
        written = compressWithTable(data, length, table.get(), 1, buffer.get());
    }
    return std::vector<uint8_t>(buffer.get(), buffer.get() + written);
}

std::optional<uint64_t> announcedTextLength(const uint8_t* data, size_t length) {
    const uint8_t* ip = data;
    uint64_t announced;
    try {
        if (!readVarint(ip, data + length, announced)) return std::nullopt;
    } catch (const ContentError&) {
        return std::nullopt; // decompressText reports it
    }
    return announced;
}

std::string decompressText(const uint8_t* data, size_t length, uint64_t maxLength) {
    const uint8_t* ip = data;
    const uint8_t* const iend = data + length;
    uint64_t announced;
    if (!readVarint(ip, iend, announced)) return std::string();
    if (announced > std::min(maxLength, kMaxDecompressedLength)) malformed();
    const size_t n = size_t(announced);
    // The output grows from what the tokens have produced, never from what the header
    // claims: a few damaged header bytes cost at most a small multiple of the input
    // before the zero-fill rule refuses them at the end. Ordinary texts fit the first
    // output, and a token that does not fit is the only one that takes the slow path.
    std::string result(std::min(n, initialOutputBytes(length)), '\0');
    uint8_t* out = reinterpret_cast<uint8_t*>(result.data());
    uint8_t* op = out;
    uint8_t* cend = out + result.size(); // end of the output made so far
    // Makes room for `need` more bytes past the cursor (need <= what the announced
    // length still allows).
    auto grow = [&](size_t need) {
        const size_t produced = size_t(op - out);
        result.resize(std::min(n, std::max(2 * result.size(), produced + need + kSlack)), '\0');
        out = reinterpret_cast<uint8_t*>(result.data());
        op = out + produced;
        cend = out + result.size();
    };

    while ((op < cend || result.size() < n) && ip < iend) {
        uint64_t token;
        if (!readVarint(ip, iend, token)) break;
        uint64_t room = uint64_t(cend - op);
        if (token & 1) {
            // Literal run.
            const uint64_t count = token >> 1;
            const size_t available = size_t(iend - ip);
            if (BEATLINE_UNLIKELY(count > room)) {
                if (count > n - size_t(op - out)) malformed();
                grow(size_t(std::min<uint64_t>(count, available))); // a cut-off run writes what it has
                room = uint64_t(cend - op);
            }
            if (count <= 16 && available >= 16 && room >= 16) {
                copy16(op, ip);
            } else if (count > available) {
                std::memcpy(op, ip, available);
                op += available;
                ip = iend;
                break;
            } else {
                std::memcpy(op, ip, size_t(count));
            }
            op += count;
            ip += count;
        } else {
            // Match.
            const uint64_t distance = token >> 4;
            uint64_t k = (token >> 1) & 7;
            if (k == 0 && !readVarint(ip, iend, k)) break;
            if (distance > uint64_t(op - out)) malformed();
            if (BEATLINE_UNLIKELY(k > room || room - k < 4)) {
                const size_t allowed = n - size_t(op - out);
                if (k > allowed || allowed - k < 4) malformed();
                grow(size_t(k) + 4);
                room = uint64_t(cend - op);
            }
            const size_t matchLength = size_t(k) + 4;
            if (BEATLINE_UNLIKELY(distance == 0)) {
                // A copy of the bytes onto themselves: they stay as never written, zero.
                std::memset(op, 0, matchLength);
            } else {
                copyMatch(op, size_t(distance), matchLength, room - matchLength >= kSlack);
            }
            op += matchLength;
        }
    }
    const size_t produced = size_t(op - out);
    if (announced > kMaxZeroFillBytes && announced - kMaxZeroFillBytes > 2 * uint64_t(produced)) malformed();
    // Whatever the wide copies wrote past the cursor is cleared with the missing tail.
    if (produced < n) {
        std::memset(op, 0, std::min(size_t(cend - op), kSlack));
        result.resize(n, '\0');
    }
    return result;
}

void unscrambleCopy(uint8_t* destination, const uint8_t* source, size_t length) {
    while (length >= kKeystreamBlock) {
        xorWith(destination, source, kKeystream.data(), kKeystreamBlock);
        destination += kKeystreamBlock;
        source += kKeystreamBlock;
        length -= kKeystreamBlock;
    }
    xorWith(destination, source, kKeystream.data(), length);
}

void scrambleBytes(uint8_t* data, size_t length) {
    unscrambleCopy(data, data, length);
}

} // namespace beatline
