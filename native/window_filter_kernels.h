// The filter's variants and the pieces they share. Internal: used by the
// library, its tests and its benchmarks, never by the JNI entry.
#pragma once

#include <cstddef>

#include "window_filter.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define QUENDRALASVIMOTEK_X86 1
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
// afresh and clipped to the run.
void filterByDefinition(const Sample* input, Length len, Sample* output, Length begin,
                        Length end) noexcept;

// A kernel for the interior positions [begin, end): every window there is
// full (begin >= kWindowBefore, end + kWindowAfter <= len), so it reads only
// input[begin - kWindowBefore, end + kWindowAfter). Positions are size_t: a
// run may be 2^31 - 1 long, and begin + a vector width must not overflow.
// The ends always go through the definition.
using InteriorKernel = void (*)(const Sample* input, std::size_t begin, std::size_t end,
                                Sample* output) noexcept;

void filterWith(InteriorKernel interior, const Sample* input, Length len, Sample* output) noexcept;

// The full window sum at interior position i, summed afresh.
std::int32_t fullWindowSum(const Sample* input, std::size_t i) noexcept;

// Adds what enters the window and subtracts what leaves, one position at a
// time; also finishes what the vector kernels leave over.
void interiorScalar(const Sample* input, std::size_t begin, std::size_t end,
                    Sample* output) noexcept;

// The whole run by each method; filterSamples picks the fastest the CPU has.
void filterDefinition(const Sample* input, Length len, Sample* output) noexcept;
void filterScalar(const Sample* input, Length len, Sample* output) noexcept;

#ifdef QUENDRALASVIMOTEK_X86
void interiorSse2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
void interiorAvx2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
void filterSse2(const Sample* input, Length len, Sample* output) noexcept;
void filterAvx2(const Sample* input, Length len, Sample* output) noexcept;
bool cpuHasSse2() noexcept;
bool cpuHasAvx2() noexcept;
#endif

#if defined(__aarch64__)
void interiorNeon(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
void filterNeon(const Sample* input, Length len, Sample* output) noexcept;
#endif

inline bool always() noexcept { return true; }

// Every method by name, for the tests and benchmarks to run each on its own.
struct Variant {
    const char* name;
    void (*filter)(const Sample* input, Length len, Sample* output) noexcept;
    bool (*available)() noexcept;  // whether this CPU runs it
};

inline constexpr Variant kVariants[] = {
#if defined(__aarch64__)
    {"neon", filterNeon, always},
#endif
    {"definition", filterDefinition, always},
    {"scalar", filterScalar, always},
#ifdef QUENDRALASVIMOTEK_X86
    {"sse2", filterSse2, cpuHasSse2},
    {"avx2", filterAvx2, cpuHasAvx2},
#endif
};

}  // namespace quendralasvimotek::detail
