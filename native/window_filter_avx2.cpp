// The interior in AVX2, 32 samples a step; compiled for AVX2 function by
// function, so the library runs on CPUs without it and picks this at run time.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <immintrin.h>

#if defined(__GNUC__)
#define QUENDRALASVIMOTEK_AVX2 __attribute__((target("avx2")))
#else
#define QUENDRALASVIMOTEK_AVX2
#endif

namespace quendralasvimotek::detail {
namespace {

// The samples entering minus those leaving, for 16 positions from i.
QUENDRALASVIMOTEK_AVX2 inline __m256i change16(const Sample* input, Length i) noexcept {
    const __m256i entering = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + kWindowAfter)));
    const __m256i leaving = _mm256_cvtepi8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i - kWindowBefore - 1)));
    return _mm256_sub_epi16(entering, leaving);
}

// Prefix sums over all 16 lanes; also returns the total in every lane.
QUENDRALASVIMOTEK_AVX2 inline __m256i prefix16(__m256i v, __m256i& total) noexcept {
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // Each 128-bit half now holds its own prefix; lift the high half by the
    // low half's total.
    __m256i last = _mm256_shufflehi_epi16(v, 0xFF);
    last = _mm256_unpackhi_epi64(last, last);
    v = _mm256_add_epi16(v, _mm256_permute2x128_si256(last, last, 0x08));
    __m256i halves = _mm256_add_epi16(last, _mm256_permute2x128_si256(last, last, 0x01));
    total = halves;
    return v;
}

QUENDRALASVIMOTEK_AVX2 inline __m256i divideByTen(__m256i sum) noexcept {
    const __m256i floor = _mm256_mulhi_epi16(sum, _mm256_set1_epi16(6554));
    return _mm256_sub_epi16(floor, _mm256_srai_epi16(sum, 15));
}

}  // namespace

// Unaligned loads and stores only, and few live vectors: a 32-bit Windows
// stack is only 4-byte aligned.
QUENDRALASVIMOTEK_AVX2 void interiorAvx2(const Sample* input, Length begin, Length end,
                                         Sample* output) noexcept {
    if (begin >= end) return;
    std::int32_t first = fullWindowSum(input, begin);
    output[begin] = wrapToSample(first / 10);
    Length i = begin + 1;
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    __m256i carry = _mm256_set1_epi16(static_cast<short>(first));
    for (; i + 32 <= end; i += 32) {
        __m256i total0;
        __m256i total1;
        const __m256i sum0 = _mm256_add_epi16(carry, prefix16(change16(input, i), total0));
        carry = _mm256_add_epi16(carry, total0);
        const __m256i sum1 = _mm256_add_epi16(carry, prefix16(change16(input, i + 16), total1));
        carry = _mm256_add_epi16(carry, total1);
        // q lies in -256..254; keep its low byte, as the wrap asks. The pack
        // works per 128-bit half, the permute puts the halves back in order.
        const __m256i q = _mm256_packus_epi16(_mm256_and_si256(divideByTen(sum0), lowByte),
                                              _mm256_and_si256(divideByTen(sum1), lowByte));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i),
                            _mm256_permute4x64_epi64(q, 0xD8));
    }
    first = static_cast<std::int16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry)));
    slideInterior(input, i, end, output, first);
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
