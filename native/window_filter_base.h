// What the kernel files share, and what each of them defines: its interior,
// its whole-run method and, where the CPU may lack it, its check. Included
// by the kernels and by the variant table (window_filter_kernels.h), never
// the other way round.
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

// The whole run: the interior by the given kernel, the ends and runs shorter
// than a window by filterClippedEnds.
void filterEndsAndInterior(InteriorKernel interior, const Sample* input, Length len, Sample* output) noexcept;

// The full window sum at interior position i, summed afresh.
std::int32_t fullWindowSum(const Sample* input, std::size_t i) noexcept;

// Adds what enters the window and subtracts what leaves, one position at a
// time; also finishes what the vector kernels leave over.
void interiorScalar(const Sample* input, std::size_t begin, std::size_t end,
                    Sample* output) noexcept;

// The check of the methods every CPU of the build's architecture runs.
inline bool anyCpu() noexcept { return true; }

// The portable methods (window_filter_base.cpp): the reference, every
// position by filterClippedWindows, and the sliding sum.
void filterReference(const Sample* input, Length len, Sample* output) noexcept;
void filterScalar(const Sample* input, Length len, Sample* output) noexcept;

// The two-pass AVX2 kernel works in blocks of this many positions (its L1
// buffers); the tests end runs around its multiples.
inline constexpr std::size_t kAvx2BlockPositions = 2048;

// The x86-64 AVX-512 kernels run their deep pipeline below this many
// interior positions and the pipelined steps alone from there up; the tests
// run lengths on both sides.
inline constexpr std::size_t kAvx512DeepBelow = std::size_t{8} << 20;

#ifdef QUENDRALASVIMOTEK_X86
// Each kernel falls back on the narrower one for runs shorter than its step.
void interiorSse2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
void interiorAvx2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
// The register-pipelined AVX2 kernel below 32 MiB, the two-pass one above.
void interiorAvx2Pipelined(const Sample* input, std::size_t begin, std::size_t end,
                           Sample* output) noexcept;
void interiorAvx512Bw(const Sample* input, std::size_t begin, std::size_t end,
                      Sample* output) noexcept;
void interiorAvx512Vbmi(const Sample* input, std::size_t begin, std::size_t end,
                        Sample* output) noexcept;
// avx512vbmi's pipelined steps at every length, without the deep pipeline
// below 8 Mi positions: the kernel before it, kept to be timed beside it.
void interiorAvx512VbmiPairs(const Sample* input, std::size_t begin, std::size_t end,
                             Sample* output) noexcept;
void filterSse2(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx2(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx2Pipelined(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx512Bw(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx512Vbmi(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx512VbmiPairs(const Sample* input, Length len, Sample* output) noexcept;
// Whether the CPU has the instructions and the OS saves their registers
// (window_filter_cpu_x86.cpp).
bool cpuHasAvx2() noexcept;
bool cpuHasAvx512Bw() noexcept;
bool cpuHasAvx512Vbmi() noexcept;
#endif

#if defined(__aarch64__)
void interiorNeon(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
void filterNeon(const Sample* input, Length len, Sample* output) noexcept;
#endif

}  // namespace quendralasvimotek::detail
