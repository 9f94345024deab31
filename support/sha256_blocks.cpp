/*
 * Runs the SHA-256 compression over whole 64-byte blocks, either in portable C++ or, on x86-64
 * under GCC or Clang, with the processor's SHA extensions. AcceleratedAvailable asks CPUID for
 * SSSE3, SSE4.1 and SHA together. The accelerated entry points use those instructions without any
 * check of their own, so they are only for processors where it returns true. Where the
 * instructions are not built, AcceleratedAvailable is false and the accelerated names run the
 * portable loop. One template serves both one state and two states over the same blocks.
 */
#include "support/sha256_blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The macro only selects which set of definitions below is compiled.
#define TARNWICK_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace tarnwick::sha256_blocks {
namespace {

// The 64 round constants of SHA-256. alignas(16) is needed because the accelerated code reads them
// four at a time with an aligned load.
alignas(16) constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// bits must stay within 1..31, since 32 - bits or bits of 32 would shift a 32-bit value by its
// width; every call here passes 2 to 25.
constexpr std::uint32_t RotateRight(std::uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

}  // namespace

void CompressPortable(State& state, const std::uint8_t* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Message words are read big-endian, four bytes each.
            w[i] = std::uint32_t{blocks[4 * i]} << 24 | std::uint32_t{blocks[4 * i + 1]} << 16 |
                   std::uint32_t{blocks[4 * i + 2]} << 8 | std::uint32_t{blocks[4 * i + 3]};
        }
        // The 16 block words are extended to 64, each from four earlier ones.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
            const std::uint32_t t1 = h + s1 + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
            const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
            const std::uint32_t t2 = s0 + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the working variables back onto the state chains each block to the next.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef TARNWICK_SHA_INSTRUCTIONS

bool AcceleratedAvailable() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the leaf is not supported, and then no feature is assumed.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    // The SHA flag is in ebx of leaf 7, subleaf 0. The registers can be reused because the leaf 1
    // flags are already kept in the bools.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool sha = (ebx & bit_SHA) != 0;
    return ssse3 && sse41 && sha;
}

namespace {

// Each state lives in two registers as ABEF and CDGH, the order the SHA
// round instruction wants. Each group of four rounds takes four schedule
// words; the schedule for later groups is extended four words at a time.
// With several states over the same blocks, the schedule, which depends on
// the blocks alone, is extended once for all, and their chains of rounds,
// which do not wait for each other, keep the processor's SHA unit busy
// where one chain would leave it waiting on its own results.
template <int kStates>
__attribute__((target("sha,sse4.1,ssse3"))) void CompressEach(State* const (&states)[kStates],
                                                               const std::uint8_t* blocks, std::size_t count) {
    // A shuffle mask that puts each big-endian message word into the processor's byte order when a
    // block is loaded.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i abef[kStates];
    __m128i cdgh[kStates];
    for (int s = 0; s < kStates; ++s) {
        // The state's a..d and e..h are rearranged into the two register layouts the round
        // instruction takes.
        const __m128i cdab =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&(*states[s])[0])), 0xB1);
        const __m128i efgh =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&(*states[s])[4])), 0x1B);
        abef[s] = _mm_alignr_epi8(cdab, efgh, 8);
        cdgh[s] = _mm_blend_epi16(efgh, cdab, 0xF0);
    }

    for (; count > 0; --count, blocks += 64) {
        // The state before the block is kept for the addition at the block's end.
        __m128i abefBefore[kStates];
        __m128i cdghBefore[kStates];
        for (int s = 0; s < kStates; ++s) {
            abefBefore[s] = abef[s];
            cdghBefore[s] = cdgh[s];
        }
        __m128i schedule[4];
#pragma GCC unroll 16
        // Sixteen groups of four rounds make the 64 rounds. Four registers hold a rolling window
        // of 16 schedule words, and group g uses register g % 4.
        for (int group = 0; group < 16; ++group) {
            __m128i& current = schedule[group % 4];
            // Groups 0 to 3 use the block's own words; later groups use words the extension has
            // already written into the register.
            if (group < 4) {
                current = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteSwap);
            }
            __m128i words = _mm_add_epi32(
                current, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
            for (int s = 0; s < kStates; ++s) {
                // Each round instruction does two rounds with the low two words. The shuffle after
                // it moves the upper two down for the next two rounds.
                cdgh[s] = _mm_sha256rnds2_epu32(cdgh[s], abef[s], words);
            }
            // For groups 3 to 14, msg2 completes the words of the next group. The bounds stop
            // before the words beyond the 64th.
            if (group >= 3 && group <= 14) {
                __m128i& next = schedule[(group + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, schedule[(group + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            words = _mm_shuffle_epi32(words, 0x0E);
            for (int s = 0; s < kStates; ++s) {
                abef[s] = _mm_sha256rnds2_epu32(abef[s], cdgh[s], words);
            }
            // For groups 1 to 12, msg1 starts the words of the group three ahead, in the register
            // just freed. It comes after the step above, which still needed that register's old
            // words.
            if (group >= 1 && group <= 12) {
                __m128i& previous = schedule[(group + 3) % 4];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        for (int s = 0; s < kStates; ++s) {
            abef[s] = _mm_add_epi32(abef[s], abefBefore[s]);
            cdgh[s] = _mm_add_epi32(cdgh[s], cdghBefore[s]);
        }
    }

    // The two registers are put back into a..h order for State.
    for (int s = 0; s < kStates; ++s) {
        const __m128i feba = _mm_shuffle_epi32(abef[s], 0x1B);
        const __m128i dchg = _mm_shuffle_epi32(cdgh[s], 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&(*states[s])[0]), _mm_blend_epi16(feba, dchg, 0xF0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&(*states[s])[4]), _mm_alignr_epi8(dchg, feba, 8));
    }
}

}  // namespace

void CompressAccelerated(State& state, const std::uint8_t* blocks, std::size_t count) {
    State* const states[] = {&state};
    CompressEach(states, blocks, count);
}

// The result equals two CompressAccelerated calls over the same blocks, one for each state.
void CompressTwoAccelerated(State& first, State& second, const std::uint8_t* blocks, std::size_t count) {
    State* const states[] = {&first, &second};
    CompressEach(states, blocks, count);
}

#else

// Returning false here makes ChosenCompress and UpdateBoth keep to the portable path.
bool AcceleratedAvailable() { return false; }

void CompressAccelerated(State& state, const std::uint8_t* blocks, std::size_t count) {
    CompressPortable(state, blocks, count);
}

// Each state in turn, with the same result as the shared pass.
void CompressTwoAccelerated(State& first, State& second, const std::uint8_t* blocks, std::size_t count) {
    CompressPortable(first, blocks, count);
    CompressPortable(second, blocks, count);
}

#endif

}  // namespace tarnwick::sha256_blocks
