// What the kernel files share: the clipped ends, the interior's contract,
// the sliding sum. Each kernel's own declarations sit beside its row in the
// variant table (window_filter_kernels.h), which includes this file.
#pragma once

#include <cstddef>

#include "window_filter.h"

#if defined(__x86_64__) || defined(__i386__)
#define QUENDRALASVIMOTEK_X86 1
// SSE2 is the baseline of every x86 build (32-bit ones pass -msse2), so its
// kernel needs no check at run time; AVX2 and AVX-512 are chosen at run time.
#ifndef __SSE2__
#error "x86 builds need SSE2 enabled (-msse2)"
#endif
#endif

namespace quendralasvimotek::detail {

// Positions [kInteriorBegin, len - kWindowAfter) have all 20 window
// positions inside the run, so there (2 * sum) / 20 is sum / 10.
inline constexpr Length kInteriorBegin = kWindowBefore;
inline constexpr Length kFullWindow = kWindowBefore + kWindowAfter + 1;

inline Sample wrapToSample(std::int32_t q) noexcept {
    return static_cast<Sample>(static_cast<std::uint8_t>(q & 0xFF));
}

// Positions [begin, end) straight from the definition: each window summed
// afresh and clipped to the run. The reference's every position.
void filterClippedWindows(const Sample* input, Length len, Sample* output, Length begin,
                          Length end) noexcept;

// (2 * sum) / count truncated toward zero, for the twice-sums -5120..5080
// and counts 1..20 that a clipped window has: a multiply by the count's
// reciprocal from a table in place of a divide instruction.
std::int32_t divideByCount(std::int32_t twiceSum, std::int32_t count) noexcept;

// Positions [begin, end) like filterClippedWindows, by a running sum and
// divideByCount: every method's first and last positions and short runs.
void filterClippedEnds(const Sample* input, Length len, Sample* output, Length begin,
                       Length end) noexcept;

// A kernel for the interior positions [begin, end): every window there is
// full (begin >= kWindowBefore, end + kWindowAfter <= len), so it reads only
// input[begin - kWindowBefore, end + kWindowAfter). Positions are size_t: a
// run may be 2^31 - 1 long, and begin + a vector width must not overflow.
using InteriorKernel = void (*)(const Sample* input, std::size_t begin, std::size_t end,
                                Sample* output) noexcept;

// The full window sum at interior position i, summed afresh.
std::int32_t fullWindowSum(const Sample* input, std::size_t i) noexcept;

// Adds what enters the window and subtracts what leaves, one position at a
// time; also finishes what the vector kernels leave over.
void interiorScalar(const Sample* input, std::size_t begin, std::size_t end,
                    Sample* output) noexcept;

// The reference: every position by filterClippedWindows
// (window_filter_base.cpp).
void filterReference(const Sample* input, Length len, Sample* output) noexcept;

}  // namespace quendralasvimotek::detail
