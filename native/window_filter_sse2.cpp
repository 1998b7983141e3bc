// The interior in SSE2, 16 samples a step in 16-bit lanes (a window sum lies
// in -2560..2540). Every x86 CPU a supported Windows runs on has SSE2, the
// baseline of every x86 build, so nothing is checked at run time.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <emmintrin.h>

namespace quendralasvimotek::detail {
namespace {

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the multiply-high floors, and negative sums need one added back.
inline __m128i divideByTen(__m128i sum) noexcept {
    const __m128i floor = _mm_mulhi_epi16(sum, _mm_set1_epi16(6554));
    return _mm_sub_epi16(floor, _mm_cmpgt_epi16(_mm_setzero_si128(), sum));
}

}  // namespace

// A carried sum: the change entering minus leaving, summed per pair of
// positions, then a prefix sum over the 8 pairs gives the window sums at the
// odd positions, and the odd sample's own change steps back to the even one.
// Bytes are read as unsigned, offset by 128; the offsets cancel. At 16 bytes
// a step this chain costs less than building each window afresh.
void interiorSse2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept {
    if (begin >= end) return;
    // The carried sum starts from the first window, summed afresh.
    std::int32_t sum = fullWindowSum(input, begin);
    output[begin] = wrapToSample(sum / 10);
    std::size_t i = begin + 1;
    const __m128i toUnsigned = _mm_set1_epi8(-128);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    __m128i carry = _mm_set1_epi16(static_cast<short>(sum));
    for (; i + 16 <= end; i += 16) {
        const __m128i entering = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + kWindowAfter)), toUnsigned);
        const __m128i leaving = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i - kWindowBefore - 1)),
            toUnsigned);
        const __m128i enteringOdd = _mm_srli_epi16(entering, 8);
        const __m128i leavingOdd = _mm_srli_epi16(leaving, 8);
        const __m128i oddChange = _mm_sub_epi16(enteringOdd, leavingOdd);
        __m128i v = _mm_add_epi16(
            _mm_sub_epi16(_mm_and_si128(entering, lowByte), _mm_and_si128(leaving, lowByte)),
            oddChange);
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        const __m128i odd = _mm_add_epi16(carry, v);
        const __m128i even = _mm_sub_epi16(odd, oddChange);
        const __m128i last = _mm_shufflehi_epi16(odd, 0xFF);
        carry = _mm_unpackhi_epi64(last, last);
        // q lies in -256..254 and only its low byte is kept: the even
        // quotient's low byte, then the odd one's, as in memory.
        const __m128i q = _mm_or_si128(_mm_and_si128(divideByTen(even), lowByte),
                                       _mm_slli_epi16(divideByTen(odd), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), q);
    }
    interiorScalar(input, i, end, output);
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
