// The interior in AVX2, 32 positions a step in 16-bit lanes (a window sum
// lies in -2560..2540). Compiled for AVX2 function by function, so the library
// still runs on CPUs without it and picks this at run time.
//
// No running sum: every window is built afresh from partial sums at doubling
// widths, so no step waits on the one before. With b the first sample of the
// window at an even position p of the step (b = p - 10), lane j holds
//   Q[j] = x[b+2j .. b+2j+3]          (two pair sums, each a multiply-add by ones)
//   E[j] = Q[j] + Q[j+2]              (8 samples)
//   W[2j] = E[j] + E[j+4] + Q[j+8]     (20 samples)
//   W[2j+1] = W[2j] + x[b+2j+20] - x[b+2j]
// The shifted operands come from the next step's Q and E, kept in registers.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <immintrin.h>

#define QUENDRALASVIMOTEK_AVX2 __attribute__((target("avx2")))

namespace quendralasvimotek::detail {
namespace {

constexpr std::size_t kStep = 32;

QUENDRALASVIMOTEK_AVX2 inline __m256i load(const Sample* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Q[j] for the 16 lanes starting at p: reads p[0 .. 33].
QUENDRALASVIMOTEK_AVX2 inline __m256i quads(const Sample* p) noexcept {
    const __m256i ones = _mm256_set1_epi8(1);
    return _mm256_add_epi16(_mm256_maddubs_epi16(ones, load(p)),
                            _mm256_maddubs_epi16(ones, load(p + 2)));
}

// Lanes j + s of the 32 lanes lo, hi (s = 2 or 4; the 8-lane shift is the
// cross-half permute alone).
template <int kBytes>
QUENDRALASVIMOTEK_AVX2 inline __m256i shifted(__m256i lo, __m256i across) noexcept {
    return _mm256_alignr_epi8(across, lo, kBytes);
}

QUENDRALASVIMOTEK_AVX2 inline __m256i across(__m256i lo, __m256i hi) noexcept {
    return _mm256_permute2x128_si256(lo, hi, 0x21);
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

// The pipelined step at i reads up to b + 97 = i + 87 (the Q of two steps on),
// so it runs while that stays inside the window of the last position, end - 1 + 9.
inline constexpr std::size_t kAvx2Reach = 87 - kWindowAfter + 1;

// Unaligned loads and stores only: a 32-bit Windows stack is only 4-byte
// aligned, and the buffers come as they are.
QUENDRALASVIMOTEK_AVX2 void interiorAvx2(const Sample* input, std::size_t begin, std::size_t end,
                                         Sample* output) noexcept {
    if (end - begin < kStep) {
        interiorSse2(input, begin, end, output);
        return;
    }
    std::size_t i = begin;
    if (end - i >= kAvx2Reach) {
        const Sample* b = input + (i - kWindowBefore);
        const __m256i q = quads(b);
        __m256i qNext = quads(b + kStep);
        __m256i qAcross = across(q, qNext);
        __m256i e = _mm256_add_epi16(q, shifted<4>(q, qAcross));
        do {
            const __m256i qAfter = quads(b + 2 * kStep);
            const __m256i qNextAcross = across(qNext, qAfter);
            const __m256i eNext = _mm256_add_epi16(qNext, shifted<4>(qNext, qNextAcross));
            const __m256i even = _mm256_add_epi16(
                _mm256_add_epi16(e, shifted<8>(e, across(e, eNext))), qAcross);
            finish(b, even, output + i);
            qNext = qAfter;
            qAcross = qNextAcross;
            e = eNext;
            i += kStep;
            b += kStep;
        } while (end - i >= kAvx2Reach);
    }
    for (; end - i >= kStep; i += kStep) alone(input, i, output);
    // The last few positions again with the step that ends at end.
    if (i < end) alone(input, end - kStep, output);
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
