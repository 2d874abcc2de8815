// String codec of the content package (spec Part 2.2): varints, the LZ77-style
// compressor and decompressor, and the scrambler.
//
// The compressor's output is fixed byte for byte by the specification, so every
// speed-up here is one that cannot change a decision of the specified algorithm:
//
// - The match table keeps, next to each slot's position, the input byte at that
//   position (its "tag"). A slot whose tag differs from the current byte has a common
//   run of length 0, hence gain 0, and can never be kept; one SSE2 comparison finds the
//   slots worth looking at.
// - Slots are visited newest first, and positions only grow, so distances only grow
//   along the visit. The estimated gain never decreases with the length and never
//   increases with the distance; a later candidate can therefore only beat the kept
//   one if its common run is longer, which needs in[p + bestLen] == in[pos + bestLen].
//   Candidates failing that one-byte test are skipped without measuring their run.
// - Common runs are measured eight bytes at a time.
// - The table is per thread and reused: a generation number in every bucket makes a
//   bucket from an earlier string count as empty, so compressing a short name does
//   not clear 4096 buckets.
//
// The decompressor copies in 16-byte steps while it is at least kSlack bytes away from
// the end of the output and exactly near it; anything the wide copies write past the
// cursor is overwritten by later tokens or cleared when the input ends early.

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

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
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

[[noreturn]] void malformed() { throw ContentError("Malformed data while uncompressing"); }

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

// Bytes the specification's estimate charges for a varint of value x (capped at four).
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

// One bucket of the match table: the specification's round-robin counter and twelve
// slots (position + 1, 0 = empty), plus the tags and a generation number.
template <typename Slot> struct Bucket {
    uint8_t tag[kSlotCount]; // input byte at each stored position
    uint32_t meta;           // generation << 4 | counter; must follow tag (one 16-byte load)
    Slot slot[kSlotCount];
};
static_assert(sizeof(Bucket<uint32_t>) == 64, "a 32-bit bucket fills one cache line");
static_assert(offsetof(Bucket<uint32_t>, meta) == kSlotCount);

constexpr uint32_t kMaxGeneration = (uint32_t(1) << 28) - 1;

// Bit i set when slot i's tag equals byte.
template <typename Slot> inline unsigned tagMatches(const Bucket<Slot>& bucket, uint8_t byte) {
#ifdef BEATLINE_CODEC_SSE2
    const __m128i tags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket.tag));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(tags, _mm_set1_epi8(char(byte))))) & 0xFFFu;
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < kSlotCount; ++i)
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
    if (k < 8)
        return putVarint(out, 2 * (8 * distance + k));
    out = putVarint(out, 16 * distance);
    return putVarint(out, k);
}

// The compressor of Part 2.2 on in[0..n); writes into out (large enough) and returns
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
        const uint32_t freshMeta = generation << 4;
        while (pos <= lastHashed) {
            const uint8_t* const cur = in + pos;
            Bucket<Slot>& bucket = table[hash5(cur) & (kBucketCount - 1)];
            if (BEATLINE_UNLIKELY((bucket.meta >> 4) != generation)) {
                bucket.meta = freshMeta;
                std::memset(bucket.slot, 0, sizeof bucket.slot);
            }
            const unsigned counter = bucket.meta & 15;
            // Slots fill 0, 1, 2, ...; slot `counter` is occupied only once all are.
            const unsigned occupied = bucket.slot[counter] != 0 ? kSlotCount : counter;
            const unsigned candidates = tagMatches(bucket, *cur) & ((1u << occupied) - 1);

            size_t bestLength = 0, bestGain = 0, bestDistance = 0;
            auto consider = [&](unsigned slotIndex) {
                const size_t p = size_t(bucket.slot[slotIndex]) - 1;
                // Not longer than the kept run => not a strictly greater gain (see top).
                if (bestLength >= n - pos || in[p + bestLength] != cur[bestLength])
                    return;
                const size_t length = commonRun(in + p, cur, end);
                const size_t distance = pos - p;
                size_t cost = estimatedBytes(16 * uint64_t(distance));
                if (length >= 8)
                    cost += estimatedBytes(length - 4);
                const size_t gain = length > cost ? length - cost : 0;
                if (gain > bestGain) {
                    bestGain = gain;
                    bestLength = length;
                    bestDistance = distance;
                }
            };
            if (candidates != 0) {
                // Newest first: counter-1 down to 0, then 11 down to counter.
                const unsigned below = (1u << counter) - 1;
                for (unsigned m = candidates & below; m != 0;) {
                    const unsigned i = 31u - unsigned(std::countl_zero(m));
                    m &= ~(1u << i);
                    consider(i);
                }
                for (unsigned m = candidates & ~below; m != 0;) {
                    const unsigned i = 31u - unsigned(std::countl_zero(m));
                    m &= ~(1u << i);
                    consider(i);
                }
            }

            bucket.slot[counter] = Slot(pos + 1);
            bucket.tag[counter] = *cur;
            bucket.meta = freshMeta | (counter + 1 == kSlotCount ? 0 : counter + 1);

            if (bestLength >= kMinMatch) {
                if (pos > literalStart)
                    op = putLiteralRun(op, in + literalStart, pos - literalStart);
                op = putMatch(op, bestDistance, bestLength);
                pos += bestLength;
                literalStart = pos;
            } else {
                ++pos;
            }
        }
    }
    if (n > literalStart)
        op = putLiteralRun(op, in + literalStart, n - literalStart);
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
inline bool readVarint(const uint8_t*& ip, const uint8_t* end, uint64_t& value) {
    if (BEATLINE_LIKELY(ip < end && *ip < 0x80)) {
        value = *ip++;
        return true;
    }
    uint64_t result = 0;
    for (unsigned i = 0;; ++i) {
        if (ip == end)
            return false;
        const uint8_t byte = *ip++;
        if (i == 9 && byte > 1)
            malformed(); // an eleventh byte would follow, or bits above bit 63 are set
        result |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
}

// The wide copies write at most this far past the cursor.
constexpr size_t kSlack = 32;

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
            if (op >= stop)
                return;
        }
        do {
            copy16(op, src);
            op += 16;
            src += 16;
        } while (op < stop);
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
    size_t period = 0;      // steps from the seed to 1
    int64_t largest = 0;    // largest state reached on the way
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

constexpr std::array<uint8_t, kKeystreamBlock> makeKeystream() {
    std::array<uint8_t, kKeystreamBlock> bytes{};
    int32_t s = kScramblerSeed;
    for (size_t i = 0; i < kKeystreamBlock; ++i) {
        s = (s & 1) ? 3 * s + 1 : s / 2;
        if (s == 1)
            s = kScramblerSeed;
        bytes[i] = uint8_t(s & 0xFF);
    }
    return bytes;
}

alignas(64) constexpr std::array<uint8_t, kKeystreamBlock> kKeystream = makeKeystream();

inline void xorWith(uint8_t* data, const uint8_t* key, size_t length) {
    size_t i = 0;
#ifdef BEATLINE_CODEC_SSE2
    for (; i + 64 <= length; i += 64) {
        auto* d = reinterpret_cast<__m128i*>(data + i);
        const auto* k = reinterpret_cast<const __m128i*>(key + i);
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(d + 0), _mm_load_si128(k + 0));
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(d + 1), _mm_load_si128(k + 1));
        const __m128i c = _mm_xor_si128(_mm_loadu_si128(d + 2), _mm_load_si128(k + 2));
        const __m128i e = _mm_xor_si128(_mm_loadu_si128(d + 3), _mm_load_si128(k + 3));
        _mm_storeu_si128(d + 0, a);
        _mm_storeu_si128(d + 1, b);
        _mm_storeu_si128(d + 2, c);
        _mm_storeu_si128(d + 3, e);
    }
#endif
    for (; i + 8 <= length; i += 8) {
        uint64_t v = load64(data + i) ^ load64(key + i);
        std::memcpy(data + i, &v, 8);
    }
    for (; i < length; ++i)
        data[i] ^= key[i];
}

} // namespace

// ---------------------------------------------------------------------------------

void appendVarint(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t bytes[10];
    uint8_t* end = putVarint(bytes, value);
    out.insert(out.end(), bytes, end);
}

std::vector<uint8_t> compressText(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    if (length <= std::numeric_limits<uint32_t>::max()) {
        // Worst case: a one-byte literal run before every five-byte match with a distance
        // of up to 6 varint bytes gives 8 bytes per 6; plus header and final run headers.
        out.resize(length + length / 2 + 64);
        size_t written;
        if (length < kHashBytes) {
            written = compressWithTable<uint32_t>(data, length, nullptr, 0, out.data());
        } else {
            thread_local ThreadTable table;
            const uint32_t generation = table.nextGeneration();
            written = compressWithTable(data, length, table.buckets.get(), generation, out.data());
        }
        out.resize(written);
    } else {
        // Positions beyond 32 bits: a fresh 64-bit table (all generation 0, so use 1).
        auto table = std::make_unique<Bucket<uint64_t>[]>(kBucketCount);
        out.resize(2 * length + 64);
        out.resize(compressWithTable(data, length, table.get(), 1, out.data()));
    }
    return out;
}

std::string decompressText(const uint8_t* data, size_t length) {
    const uint8_t* ip = data;
    const uint8_t* const iend = data + length;
    uint64_t announced;
    if (!readVarint(ip, iend, announced))
        return std::string();
    if (announced > kMaxDecompressedLength)
        malformed();
    const size_t n = size_t(announced);
    std::string result(n, '\0');
    uint8_t* const out = reinterpret_cast<uint8_t*>(result.data());
    uint8_t* op = out;
    uint8_t* const oend = out + n;

    while (op < oend && ip < iend) {
        uint64_t token;
        if (!readVarint(ip, iend, token))
            break;
        const uint64_t room = uint64_t(oend - op);
        if (token & 1) {
            // Literal run.
            const uint64_t count = token >> 1;
            if (count > room)
                malformed();
            const size_t available = size_t(iend - ip);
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
            if (k == 0 && !readVarint(ip, iend, k))
                break;
            if (distance > uint64_t(op - out))
                malformed();
            if (k > room || room - k < 4)
                malformed();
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
    // The input ended early: clear whatever the wide copies wrote past the cursor.
    if (op < oend)
        std::memset(op, 0, std::min(size_t(oend - op), kSlack));
    return result;
}

void scrambleBytes(uint8_t* data, size_t length) {
    while (length >= kKeystreamBlock) {
        xorWith(data, kKeystream.data(), kKeystreamBlock);
        data += kKeystreamBlock;
        length -= kKeystreamBlock;
    }
    xorWith(data, kKeystream.data(), length);
}

} // namespace beatline
