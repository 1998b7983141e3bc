// The interior in AVX2, 32 positions a step in 16-bit lanes (a window sum
// lies in -2560..2540). Compiled for AVX2 function by function, so the library
// still runs on CPUs without it and picks this at run time.
//
// No running sum: every window is built afresh from partial sums at doubling
// widths, so no step waits on the one before. With b the first sample of the
// window at an even position p of the step (b = p - 10), lane j holds
//   Q[j] = x[b+2j .. b+2j+3]    (two pair sums, each a multiply-add by ones)
//   W[2j] = Q[j] + Q[j+2] + Q[j+4] + Q[j+6] + Q[j+8]
//   W[2j+1] = W[2j] + x[b+2j+20] - x[b+2j]
// Two kernels take the shifted Q from different places: the pipelined one
// from registers by shuffles, the two-pass one (blocks) from a buffer in L1
// by loads. The first runs below a size, the second from there up and in
// the 32-bit builds.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#define QUENDRALASVIMOTEK_AVX2 __attribute__((target("avx2")))

namespace quendralasvimotek::detail {
namespace {

constexpr std::size_t kStep = 32;

QUENDRALASVIMOTEK_AVX2 inline __m256i load(const Sample* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QUENDRALASVIMOTEK_AVX2 inline __m256i loadLanes(const std::int16_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Q[j] for the 16 lanes starting at p: reads p[0 .. 33].
QUENDRALASVIMOTEK_AVX2 inline __m256i quads(const Sample* p) noexcept {
    const __m256i ones = _mm256_set1_epi8(1);
    return _mm256_add_epi16(_mm256_maddubs_epi16(ones, load(p)),
                            _mm256_maddubs_epi16(ones, load(p + 2)));
}

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the multiply-high floors, and negative sums need one added back.
QUENDRALASVIMOTEK_AVX2 inline __m256i divideByTen(__m256i sum) noexcept {
    return _mm256_sub_epi16(_mm256_mulhi_epi16(sum, _mm256_set1_epi16(6554)),
                            _mm256_srai_epi16(sum, 15));
}

// The odd positions from the even ones, divided, and the 32 quotient bytes
// stored in position order. b points at the even window's first sample; reads
// b[0 .. 50], that is no further than the last window.
QUENDRALASVIMOTEK_AVX2 inline void finish(const Sample* b, __m256i even, Sample* out) noexcept {
    // x[b+2j+20] is the high byte of lane j at b + 19, x[b+2j] the low one at b.
    const __m256i entering = _mm256_maddubs_epi16(_mm256_set1_epi16(0x0100), load(b + 19));
    const __m256i leaving = _mm256_maddubs_epi16(_mm256_set1_epi16(0x0001), load(b));
    const __m256i odd = _mm256_add_epi16(even, _mm256_sub_epi16(entering, leaving));
    // q lies in -256..254 and only its low byte is kept.
    const __m256i q = _mm256_blendv_epi8(divideByTen(even), _mm256_slli_epi16(divideByTen(odd), 8),
                                         _mm256_set1_epi16(-256));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), q);
}

// One step with nothing carried, reading only the windows of its positions:
// for the tail, and for runs too short for the pipelined loop.
QUENDRALASVIMOTEK_AVX2 inline void alone(const Sample* input, std::size_t i, Sample* output) noexcept {
    const Sample* b = input + (i - kWindowBefore);
    const __m256i even = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(quads(b), quads(b + 4)),
                         _mm256_add_epi16(quads(b + 8), quads(b + 12))),
        quads(b + 16));
    finish(b, even, output + i);
}

}  // namespace

// The two-pass kernel. Positions go in blocks of up to kBlockSteps steps: first every Q of the
// block into a buffer in L1, then every step's window from five loads of it,
// so the shifted operands cost loads, not shuffles (fewer operations than
// shifting in registers across the two 128-bit halves). A block of m steps
// reads up to b + 32m + 33, 15 past its last window.
inline constexpr std::size_t kBlockSteps = kAvx2BlockPositions / kStep;
inline constexpr std::size_t kBlockOverrun = 15;

// Unaligned loads and stores only: a 32-bit Windows stack is only 4-byte
// aligned, and the buffers come as they are.
QUENDRALASVIMOTEK_AVX2 void interiorAvx2(const Sample* input, std::size_t begin, std::size_t end,
                                         Sample* output) noexcept {
    if (end - begin < kStep) {
        interiorSse2(input, begin, end, output);
        return;
    }
    std::int16_t quadSums[(kBlockSteps + 1) * 16];
    std::size_t i = begin;
    // One single step first so that every block's first window starts on a
    // 32-byte boundary: then two of the four input loads a step never
    // straddle a cache line, and loads bound this loop.
    if (end - i >= 2 * kStep + kBlockOverrun) {
        const auto offset = reinterpret_cast<std::uintptr_t>(input + (i - kWindowBefore)) % kStep;
        if (offset != 0) {
            alone(input, i, output);
            i += kStep - offset;
        }
    }
    while (end - i >= kStep + kBlockOverrun) {
        const std::size_t steps = std::min(kBlockSteps, (end - i - kBlockOverrun) / kStep);
        const Sample* b = input + (i - kWindowBefore);
#pragma GCC unroll 4
        for (std::size_t s = 0; s <= steps; ++s) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(quadSums + 16 * s), quads(b + kStep * s));
        }
#pragma GCC unroll 4
        for (std::size_t s = 0; s < steps; ++s) {
            const std::int16_t* q = quadSums + 16 * s;
            // One chain, so every term but the first is an operand from memory
            // (left to itself the compiler pairs them, one load more).
            __m256i even = loadLanes(q);
            for (std::size_t k = 2; k <= 8; k += 2) {
                even = _mm256_add_epi16(even, loadLanes(q + k));
                __asm__("" : "+x"(even));
            }
            finish(b + kStep * s, even, output + i + kStep * s);
        }
        i += kStep * steps;
    }
    for (; end - i >= kStep; i += kStep) alone(input, i, output);
    // The last few positions again with the step that ends at end.
    if (i < end) alone(input, end - kStep, output);
}

// The 32-bit builds have eight vector registers, too few for what the
// pipelined loop carries and its constants: there it kept them on the stack
// and took 1.1-1.2 times the blocks' time, so they run the blocks at every
// length.
#ifndef __i386__
namespace {

// The pipelined kernel's constants, kept in registers across its loop.
// Three, to leave registers for what the loop carries: 6554 is 0x199A, so
// as a byte blend's selector it also picks each lane's low byte.
struct Constants {
    __m256i ones;     // 1 in every byte
    __m256i lowByte;  // 0x0001 in every lane: a multiply-add by it takes the low byte
    __m256i tenth;    // 6554 in every lane
};

QUENDRALASVIMOTEK_AVX2 inline Constants constants() noexcept {
    return {_mm256_set1_epi8(1), _mm256_set1_epi16(0x0001), _mm256_set1_epi16(6554)};
}

// Q[j] of the step whose samples are raw, b[0 .. 31]; reads b[2 .. 33].
QUENDRALASVIMOTEK_AVX2 inline __m256i quadsOf(__m256i raw, const Sample* b, const Constants& c) noexcept {
    return _mm256_add_epi16(_mm256_maddubs_epi16(c.ones, raw), _mm256_maddubs_epi16(c.ones, load(b + 2)));
}

// The even windows from the step's Q and the next step's: the one shuffle
// across the halves gives Q[j + 8], and three byte aligns of it with Q give
// Q[j + 2], Q[j + 4] and Q[j + 6] within each half.
QUENDRALASVIMOTEK_AVX2 inline __m256i evenWindows(__m256i q, __m256i qNext) noexcept {
    const __m256i across = _mm256_permute2x128_si256(q, qNext, 0x21);
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(q, _mm256_alignr_epi8(across, q, 4)),
                         _mm256_add_epi16(_mm256_alignr_epi8(across, q, 8),
                                          _mm256_alignr_epi8(across, q, 12))),
        across);
}

// x[b+2j+20] - x[b+2j], what the odd window adds to the even one: the
// sample leaving from the step's raw samples, the one entering from a load
// at b + 20 (one load costs less here than a shuffle across the halves and
// a byte align of the raw samples). Reads b[20 .. 51].
QUENDRALASVIMOTEK_AVX2 inline __m256i toOdd(__m256i raw, const Sample* b, const Constants& c) noexcept {
    return _mm256_sub_epi16(_mm256_maddubs_epi16(c.lowByte, load(b + 20)),
                            _mm256_maddubs_epi16(c.lowByte, raw));
}

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the multiply-high floors, and the compare gives -1 for negative sums (a
// compare runs on any vector pipe, the shift only on some).
QUENDRALASVIMOTEK_AVX2 inline __m256i tenthOf(__m256i sum, const Constants& c) noexcept {
    return _mm256_sub_epi16(_mm256_mulhi_epi16(sum, c.tenth),
                            _mm256_cmpgt_epi16(_mm256_setzero_si256(), sum));
}

QUENDRALASVIMOTEK_AVX2 inline void storeStep(__m256i even, __m256i toOddSum, Sample* out,
                                             const Constants& c) noexcept {
    const __m256i odd = _mm256_add_epi16(even, toOddSum);
    const __m256i q = _mm256_blendv_epi8(_mm256_slli_epi16(tenthOf(odd, c), 8), tenthOf(even, c),
                                         c.tenth);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), q);
}

// What the pipelined loop carries: the Q of the step and of the next, the
// next step's raw samples, and the step's odd-window difference.
struct Pipeline {
    __m256i q, qNext, rawNext, toOddSum;
};

// The pipeline at the step whose windows start at b: reads b[0 .. 65].
QUENDRALASVIMOTEK_AVX2 inline Pipeline startPipeline(const Sample* b, const Constants& c) noexcept {
    const __m256i raw = load(b);
    const __m256i rawNext = load(b + kStep);
    return {quadsOf(raw, b, c), quadsOf(rawNext, b + kStep, c), rawNext, toOdd(raw, b, c)};
}

// One step at b: the Q two steps ahead and the odd-window difference one
// step ahead, then this step's windows from what the steps before left.
// Reads b[0 .. 97].
QUENDRALASVIMOTEK_AVX2 inline void pipelined(const Sample* b, Sample* out, Pipeline& p,
                                             const Constants& c) noexcept {
    const __m256i rawAfter = load(b + 2 * kStep);
    const __m256i qAfter = quadsOf(rawAfter, b + 2 * kStep, c);
    const __m256i toOddNext = toOdd(p.rawNext, b + kStep, c);
    storeStep(evenWindows(p.q, p.qNext), p.toOddSum, out, c);
    p = {p.qNext, qAfter, rawAfter, toOddNext};
}

// Two steps at b and b + 32, written out side by side so that the second's
// loads and multiply-adds, which do not wait on the first's, fill the pipes
// beside them. Reads b[0 .. 129].
QUENDRALASVIMOTEK_AVX2 inline void pipelinedPair(const Sample* b, Sample* out, Pipeline& p,
                                                 const Constants& c) noexcept {
    const __m256i raw2 = load(b + 2 * kStep);
    const __m256i q2 = quadsOf(raw2, b + 2 * kStep, c);
    const __m256i raw3 = load(b + 3 * kStep);
    const __m256i q3 = quadsOf(raw3, b + 3 * kStep, c);
    const __m256i toOdd1 = toOdd(p.rawNext, b + kStep, c);
    const __m256i toOdd2 = toOdd(raw2, b + 2 * kStep, c);
    const __m256i even0 = evenWindows(p.q, p.qNext);
    const __m256i even1 = evenWindows(p.qNext, q2);
    storeStep(even0, p.toOddSum, out, c);
    storeStep(even1, toOdd1, out + kStep, c);
    p = {q2, q3, raw3, toOdd2};
}

}  // namespace

// No buffer: each step's Q and the raw samples of the step after come from
// loads two steps ahead and stay in registers, so a step loads 96 bytes and
// shuffles in place of the two-pass blocks' nine loads. A step at i reads
// up to input[i + 87].
inline constexpr std::size_t kPipelinedReach = 97 - kWindowBefore - kWindowAfter + 1;

QUENDRALASVIMOTEK_AVX2 static void pipelinedSteps(const Sample* input, std::size_t begin,
                                                  std::size_t end, Sample* output) noexcept {
    std::size_t i = begin;
    // One single step first so that the pipelined steps' first windows
    // start on a 32-byte boundary: then one of their three loads never
    // straddles a cache line.
    if (end - i >= kPipelinedReach + kStep) {
        const auto offset = reinterpret_cast<std::uintptr_t>(input + (i - kWindowBefore)) % kStep;
        if (offset != 0) {
            alone(input, i, output);
            i += kStep - offset;
        }
    }
    if (end - i >= kPipelinedReach) {
        const Constants c = constants();
        const Sample* b = input + (i - kWindowBefore);
        Pipeline p = startPipeline(b, c);
        for (; end - i >= kPipelinedReach + kStep; i += 2 * kStep, b += 2 * kStep) {
            pipelinedPair(b, output + i, p, c);
        }
        if (end - i >= kPipelinedReach) {
            pipelined(b, output + i, p, c);
            i += kStep;
        }
    }
    for (; end - i >= kStep; i += kStep) alone(input, i, output);
    if (i < end) alone(input, end - kStep, output);
}

// From this many interior positions up the blocks again: from memory, on
// the AVX2-only CPUs measured, they kept the prefetcher busier.
inline constexpr std::size_t kPipelinedBelow = std::size_t{32} << 20;
#endif

QUENDRALASVIMOTEK_AVX2 void interiorAvx2Pipelined(const Sample* input, std::size_t begin,
                                                  std::size_t end, Sample* output) noexcept {
    if (end - begin < kStep) {
        interiorSse2(input, begin, end, output);
        return;
    }
#ifdef __i386__
    interiorAvx2(input, begin, end, output);
#else
    if (end - begin < kPipelinedBelow) {
        pipelinedSteps(input, begin, end, output);
    } else {
        interiorAvx2(input, begin, end, output);
    }
#endif
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
