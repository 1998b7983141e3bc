// Benchmark only, never shipped: the AVX2 kernel the library had before the
// one that builds each window afresh, a carried sum advanced by a prefix sum
// over the pairs of each step, so the benchmark measures the two side by side.
#include "prefix_avx2.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <immintrin.h>

#if defined(__GNUC__)
#define QUENDRALASVIMOTEK_AVX2 __attribute__((target("avx2")))
#else
#define QUENDRALASVIMOTEK_AVX2
#endif

namespace quendralasvimotek::detail {
namespace {

// One step covers 32 positions as 16 pairs. What enters the window minus what
// leaves it is summed per pair (a multiply-add by ones, which also widens to
// 16 bits); the prefix sum over the pairs gives the window sum at every odd
// position, and the odd sample's own change steps back to the even one.
struct Step {
    __m256i oddSums;    // window sums at odd positions, less the carried sum
    __m256i total;      // the change over all 32 positions, in every lane
    __m256i oddChange;  // entering minus leaving at the odd positions
};

QUENDRALASVIMOTEK_AVX2 inline Step prepare(const Sample* input, std::size_t i) noexcept {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i entering =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i + kWindowAfter));
    const __m256i leaving =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i - kWindowBefore - 1));
    const __m256i pairs = _mm256_sub_epi16(_mm256_maddubs_epi16(ones, entering),
                                           _mm256_maddubs_epi16(ones, leaving));
    Step step;
    step.oddChange = _mm256_sub_epi16(_mm256_srai_epi16(entering, 8), _mm256_srai_epi16(leaving, 8));
    __m256i v = pairs;
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // Each 128-bit half now holds its own prefix; lift the high half by the
    // low half's total.
    const __m256i last = _mm256_shuffle_epi8(v, _mm256_set1_epi16(0x0F0E));
    step.oddSums = _mm256_add_epi16(v, _mm256_permute2x128_si256(last, last, 0x08));
    step.total = _mm256_add_epi16(last, _mm256_permute2x128_si256(last, last, 0x01));
    return step;
}

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the multiply-high floors, and negative sums need one added back.
QUENDRALASVIMOTEK_AVX2 inline __m256i divideByTen(__m256i sum) noexcept {
    const __m256i floor = _mm256_mulhi_epi16(sum, _mm256_set1_epi16(6554));
    return _mm256_sub_epi16(floor, _mm256_cmpgt_epi16(_mm256_setzero_si256(), sum));
}

QUENDRALASVIMOTEK_AVX2 inline void finish(const Step& step, __m256i& carry, Sample* out) noexcept {
    const __m256i odd = _mm256_add_epi16(carry, step.oddSums);
    const __m256i even = _mm256_sub_epi16(odd, step.oddChange);
    carry = _mm256_add_epi16(carry, step.total);
    // q lies in -256..254 and only its low byte is kept: the even quotient's
    // low byte, then the odd one's, as in memory.
    const __m256i q = _mm256_blendv_epi8(divideByTen(even), _mm256_slli_epi16(divideByTen(odd), 8),
                                         _mm256_set1_epi16(-256));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), q);
}

}  // namespace

// Unaligned loads and stores only: a 32-bit Windows stack is only 4-byte
// aligned, and the buffers come as they are.
QUENDRALASVIMOTEK_AVX2 void interiorAvx2Prefix(const Sample* input, std::size_t begin, std::size_t end,
                                         Sample* output) noexcept {
    if (begin >= end) return;
    // The carried sum starts from the first window, summed afresh.
    const std::int32_t sum = fullWindowSum(input, begin);
    output[begin] = wrapToSample(sum / 10);
    std::size_t i = begin + 1;
    if (i + 32 <= end) {
        __m256i carry = _mm256_set1_epi16(static_cast<short>(sum));
        // Prepared a step ahead, so the long chain of one step overlaps the
        // end of the one before.
        Step step = prepare(input, i);
        for (; i + 64 <= end; i += 32) {
            const Step next = prepare(input, i + 32);
            finish(step, carry, output + i);
            step = next;
        }
        finish(step, carry, output + i);
        i += 32;
    }
    interiorScalar(input, i, end, output);
}

void filterAvx2Prefix(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorAvx2Prefix, input, len, output);
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
