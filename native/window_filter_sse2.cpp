// The interior in SSE2, 16 samples a step in 16-bit lanes: a window sum lies
// in -2560..2540, so nothing is lost.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <emmintrin.h>

#if defined(__GNUC__) && !defined(__SSE2__)
// 32-bit builds without -msse2 still get this path, chosen at run time.
#define QUENDRALASVIMOTEK_SSE2 __attribute__((target("sse2")))
#else
#define QUENDRALASVIMOTEK_SSE2
#endif

namespace quendralasvimotek::detail {
namespace {

// Prefix sums within 8 lanes.
QUENDRALASVIMOTEK_SSE2 inline __m128i prefix8(__m128i v) noexcept {
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
    return _mm_add_epi16(v, _mm_slli_si128(v, 8));
}

QUENDRALASVIMOTEK_SSE2 inline __m128i broadcastLast(__m128i v) noexcept {
    const __m128i high = _mm_shufflehi_epi16(v, 0xFF);
    return _mm_unpackhi_epi64(high, high);
}

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the multiply-high floors, and negative sums need one added back.
QUENDRALASVIMOTEK_SSE2 inline __m128i divideByTen(__m128i sum) noexcept {
    const __m128i floor = _mm_mulhi_epi16(sum, _mm_set1_epi16(6554));
    return _mm_sub_epi16(floor, _mm_srai_epi16(sum, 15));
}

}  // namespace

QUENDRALASVIMOTEK_SSE2 void interiorSse2(const Sample* input, Length begin, Length end,
                                         Sample* output) noexcept {
    if (begin >= end) return;
    std::int32_t first = fullWindowSum(input, begin);
    output[begin] = wrapToSample(first / 10);
    Length i = begin + 1;
    // Each step adds what enters the window and subtracts what leaves it,
    // as unsigned bytes offset by 128: the offsets cancel.
    const __m128i toUnsigned = _mm_set1_epi8(-128);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    __m128i carry = _mm_set1_epi16(static_cast<short>(first));
    for (; i + 16 <= end; i += 16) {
        const __m128i entering = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + kWindowAfter)), toUnsigned);
        const __m128i leaving = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i - kWindowBefore - 1)),
            toUnsigned);
        const __m128i low = prefix8(_mm_sub_epi16(_mm_unpacklo_epi8(entering, zero),
                                                  _mm_unpacklo_epi8(leaving, zero)));
        const __m128i high = prefix8(_mm_sub_epi16(_mm_unpackhi_epi8(entering, zero),
                                                   _mm_unpackhi_epi8(leaving, zero)));
        const __m128i sumLow = _mm_add_epi16(carry, low);
        const __m128i carryHigh = _mm_add_epi16(carry, broadcastLast(low));
        const __m128i sumHigh = _mm_add_epi16(carryHigh, high);
        carry = _mm_add_epi16(carryHigh, broadcastLast(high));
        // q lies in -256..254; keep its low byte, as the wrap asks.
        const __m128i q = _mm_packus_epi16(_mm_and_si128(divideByTen(sumLow), lowByte),
                                           _mm_and_si128(divideByTen(sumHigh), lowByte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), q);
    }
    first = static_cast<std::int16_t>(_mm_cvtsi128_si32(carry));
    slideInterior(input, i, end, output, first);
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
