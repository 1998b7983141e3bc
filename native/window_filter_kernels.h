// Every method of the filter by name, in one table: the dispatcher
// (window_filter.cpp) takes the first this CPU runs; the tests, the fuzzer
// and the benchmarks run each that it runs. Each kernel's declarations sit
// here beside its row. Internal: used by the library, its kernels, its tests
// and its benchmarks, never by the JNI entry.
#pragma once

#include "window_filter_base.h"

namespace quendralasvimotek::detail {

// A whole-run method: filterSamples' signature.
using Filter = void (*)(const Sample* input, Length len, Sample* output) noexcept;

struct Variant {
    const char* name;
    Filter filter;
    bool (*available)() noexcept;  // whether this CPU runs it
};

// A kernel's whole run: its interior, and the ends and runs shorter than a
// window by filterClippedEnds. The kernel is a template argument, so each
// row calls its own directly.
template <InteriorKernel interior>
void wholeRun(const Sample* input, Length len, Sample* output) noexcept {
    if (len < kFullWindow) {
        filterClippedEnds(input, len, output, 0, len);
        return;
    }
    const Length interiorEnd = len - kWindowAfter;
    filterClippedEnds(input, len, output, 0, kInteriorBegin);
    interior(input, static_cast<std::size_t>(kInteriorBegin), static_cast<std::size_t>(interiorEnd),
             output);
    filterClippedEnds(input, len, output, interiorEnd, len);
}

// The check of the methods every CPU of the build's architecture runs.
inline bool anyCpu() noexcept { return true; }

// The reference every other row must match bit for bit: the definition
// itself, each window summed afresh. Last in the table, so never chosen
// while another row runs (scalar always does).
inline constexpr Variant kReference = {"definition", filterReference, anyCpu};

// The x86 kernels' sizes, on every architecture: the tests run lengths
// around them everywhere. The two-pass AVX2 kernel works in blocks of this
// many positions (its L1 buffers); the x86-64 AVX-512 kernels run their deep
// pipeline below this many interior positions and the pipelined steps alone
// from there up.
inline constexpr std::size_t kAvx2BlockPositions = 2048;
inline constexpr std::size_t kAvx512DeepBelow = std::size_t{8} << 20;

#ifdef QUENDRALASVIMOTEK_X86
// Whether the CPU has the instructions and the OS saves their registers
// (window_filter_cpu_x86.cpp).
bool cpuHasAvx2() noexcept;
bool cpuHasAvx512Bw() noexcept;
bool cpuHasAvx512Vbmi() noexcept;

// window_filter_avx512.cpp.
void interiorAvx512Vbmi(const Sample* input, std::size_t begin, std::size_t end,
                        Sample* output) noexcept;
// avx512vbmi's pipelined steps at every length, without the deep pipeline
// below 8 Mi positions: the kernel before it, kept to be timed beside it.
void interiorAvx512VbmiPairs(const Sample* input, std::size_t begin, std::size_t end,
                             Sample* output) noexcept;
void interiorAvx512Bw(const Sample* input, std::size_t begin, std::size_t end,
                      Sample* output) noexcept;

// window_filter_avx2.cpp.
void interiorAvx2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
// The register-pipelined AVX2 kernel below 32 MiB, the two-pass one above.
void interiorAvx2Pipelined(const Sample* input, std::size_t begin, std::size_t end,
                           Sample* output) noexcept;

// window_filter_sse2.cpp. Each wider kernel falls back on the narrower one
// for runs shorter than its step.
void interiorSse2(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
#endif

#if defined(__aarch64__)
// window_filter_neon.cpp.
void interiorNeon(const Sample* input, std::size_t begin, std::size_t end,
                  Sample* output) noexcept;
#endif

// Fastest first.
inline constexpr Variant kVariants[] = {
#ifdef QUENDRALASVIMOTEK_X86
    {"avx512vbmi", wholeRun<interiorAvx512Vbmi>, cpuHasAvx512Vbmi},
    // The avx512vbmi kernel before its deep pipeline, never chosen (the same
    // check after it): timed beside it for one release.
    {"avx512vbmipairs", wholeRun<interiorAvx512VbmiPairs>, cpuHasAvx512Vbmi},
    {"avx512bw", wholeRun<interiorAvx512Bw>, cpuHasAvx512Bw},
    {"avx2", wholeRun<interiorAvx2>, cpuHasAvx2},
    // A candidate for avx2, never chosen: it comes after avx2 with the same
    // check. It was slower than avx2 on the only AVX2 core measured (one with
    // AVX-512 too); its row keeps it exact under every test and timed beside
    // avx2 until an AVX2-only core decides.
    {"avx2pipelined", wholeRun<interiorAvx2Pipelined>, cpuHasAvx2},
    {"sse2", wholeRun<interiorSse2>, anyCpu},
#endif
#if defined(__aarch64__)
    // Every AArch64 CPU has NEON.
    {"neon", wholeRun<interiorNeon>, anyCpu},
#endif
    {"scalar", wholeRun<interiorScalar>, anyCpu},
    kReference,
};

}  // namespace quendralasvimotek::detail
