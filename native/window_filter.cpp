#include "window_filter.h"

namespace quendralasvimotek {

void filterSamples(const Sample* input, Length len, Sample* output) noexcept {
    for (Length i = 0; i < len; ++i) {
        std::int32_t sum = 0;
        std::int32_t count = 0;
        for (Length j = i - kWindowBefore; j <= i + kWindowAfter; ++j) {
            if (j >= 0 && j < len) {
                sum += input[j];
                ++count;
            }
        }
        // Doubling before dividing is part of the result: 3,0 gives 3,3.
        const std::int32_t q = (2 * sum) / count;
        // Keep the low 8 bits, read as signed (254 -> -2, -256 -> 0).
        output[i] = static_cast<Sample>(static_cast<std::uint8_t>(q & 0xFF));
    }
}

}  // namespace quendralasvimotek
