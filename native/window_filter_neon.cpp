// The interior in NEON, 16 samples a step in 16-bit lanes (a window sum lies
// in -2560..2540). Every AArch64 CPU has NEON, so nothing is checked at run time.
#include "window_filter_kernels.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace quendralasvimotek::detail {
namespace {

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all):
// the doubling multiply-high by 3277 is sum * 6554 >> 16, which floors, and
// negative sums get one added back from their sign bit. Never saturates:
// that takes -32768 twice.
inline int16x8_t divideByTen(int16x8_t sum) noexcept {
    const int16x8_t floor = vqdmulhq_n_s16(sum, 3277);
    return vreinterpretq_s16_u16(
        vsraq_n_u16(vreinterpretq_u16_s16(floor), vreinterpretq_u16_s16(sum), 15));
}

}  // namespace

// What enters the window minus what leaves it, summed per pair of positions
// (the signed pairwise add widens to 16 bits); the prefix sum over the 8 pairs
// gives the window sums at the odd positions, and the odd sample's own change
// steps back to the even one.
void interiorNeon(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept {
    if (begin >= end) return;
    // The carried sum starts from the first window, summed afresh.
    const std::int32_t sum = fullWindowSum(input, begin);
    output[begin] = wrapToSample(sum / 10);
    std::size_t i = begin + 1;
    const int16x8_t zero = vdupq_n_s16(0);
    int16x8_t carry = vdupq_n_s16(static_cast<std::int16_t>(sum));
    for (; i + 16 <= end; i += 16) {
        const int8x16_t entering = vld1q_s8(input + i + kWindowAfter);
        const int8x16_t leaving = vld1q_s8(input + i - kWindowBefore - 1);
        const int16x8_t oddChange = vsubq_s16(vshrq_n_s16(vreinterpretq_s16_s8(entering), 8),
                                              vshrq_n_s16(vreinterpretq_s16_s8(leaving), 8));
        int16x8_t v = vsubq_s16(vpaddlq_s8(entering), vpaddlq_s8(leaving));
        v = vaddq_s16(v, vextq_s16(zero, v, 7));
        v = vaddq_s16(v, vextq_s16(zero, v, 6));
        v = vaddq_s16(v, vextq_s16(zero, v, 4));
        const int16x8_t odd = vaddq_s16(carry, v);
        const int16x8_t even = vsubq_s16(odd, oddChange);
        carry = vdupq_laneq_s16(odd, 7);
        // Each quotient lies in -256..254 and only its low byte is kept: the
        // even one's, then the odd one's, as in memory.
        const int8x16_t q = vtrn1q_s8(vreinterpretq_s8_s16(divideByTen(even)),
                                      vreinterpretq_s8_s16(divideByTen(odd)));
        vst1q_s8(output + i, q);
    }
    interiorScalar(input, i, end, output);
}

}  // namespace quendralasvimotek::detail

#endif  // __aarch64__
