// The portable parts every method shares (the clipped ends, the sliding
// sum, which is the scalar kernel) and the reference made of them.
#include "window_filter_base.h"

#include <array>
#include <cstdint>

namespace quendralasvimotek::detail {

void filterClippedWindows(const Sample* input, Length len, Sample* output, Length begin,
                          Length end) noexcept {
    for (Length i = begin; i < end; ++i) {
        // The clipped window's bounds, formed without i + kWindowAfter, which
        // overflows for the last positions of a run near 2^31.
        const Length first = i > kWindowBefore ? i - kWindowBefore : 0;
        const Length last = i < len - kWindowAfter ? i + kWindowAfter : len - 1;
        std::int32_t sum = 0;
        std::int32_t count = 0;
        for (Length j = first; j <= last; ++j) {
            sum += input[j];
            ++count;
        }
        // Doubling before dividing is part of the result: 3,0 gives 3,3.
        output[i] = wrapToSample((2 * sum) / count);
    }
}

namespace {

// ceil(2^19 / count): exact for every |2 * sum| <= 5120 (tested over all),
// and 5120 * 2^19 still fits in 32 bits.
constexpr int kReciprocalShift = 19;

constexpr std::array<std::uint32_t, kFullWindow + 1> reciprocals() noexcept {
    std::array<std::uint32_t, kFullWindow + 1> r{};
    for (std::uint32_t count = 1; count <= kFullWindow; ++count) {
        r[count] = ((std::uint32_t{1} << kReciprocalShift) + count - 1) / count;
    }
    return r;
}

constexpr auto kReciprocals = reciprocals();

}  // namespace

std::int32_t divideByCount(std::int32_t twiceSum, std::int32_t count) noexcept {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(twiceSum < 0 ? -twiceSum : twiceSum);
    const auto q = static_cast<std::int32_t>((magnitude * kReciprocals[static_cast<std::size_t>(count)]) >>
                                             kReciprocalShift);
    return twiceSum < 0 ? -q : q;
}

void filterClippedEnds(const Sample* input, Length len, Sample* output, Length begin,
                       Length end) noexcept {
    if (begin >= end) return;
    // The window of begin, summed afresh as [first, last]; then it slides,
    // growing at the start of the run and shrinking at its end. Bounds are
    // formed as in filterClippedWindows, never as i + kWindowAfter.
    Length first = begin > kWindowBefore ? begin - kWindowBefore : 0;
    Length last = begin < len - kWindowAfter ? begin + kWindowAfter : len - 1;
    std::int32_t sum = 0;
    for (Length j = first; j <= last; ++j) sum += input[j];
    for (Length i = begin;;) {
        output[i] = wrapToSample(divideByCount(2 * sum, last - first + 1));
        if (++i == end) return;
        if (i > kWindowBefore) sum -= input[first++];
        if (last < len - 1) sum += input[++last];
    }
}

std::int32_t fullWindowSum(const Sample* input, std::size_t i) noexcept {
    std::int32_t sum = 0;
    for (std::size_t j = i - kWindowBefore; j <= i + kWindowAfter; ++j) sum += input[j];
    return sum;
}

void interiorScalar(const Sample* input, std::size_t begin, std::size_t end,
                    Sample* output) noexcept {
    if (begin >= end) return;
    // The first window is summed afresh; from there on it slides.
    std::int32_t sum = fullWindowSum(input, begin);
    output[begin] = wrapToSample(sum / 10);
    for (std::size_t i = begin + 1; i < end; ++i) {
        sum += input[i + kWindowAfter] - input[i - kWindowBefore - 1];
        output[i] = wrapToSample(sum / 10);
    }
}

void filterReference(const Sample* input, Length len, Sample* output) noexcept {
    filterClippedWindows(input, len, output, 0, len);
}

}  // namespace quendralasvimotek::detail
