// Every method of the filter by name, in one table: the dispatcher
// (window_filter.cpp) takes the first this CPU runs; the tests, the fuzzer
// and the benchmarks run each that it runs. Internal: used by the library,
// its tests and its benchmarks, never by the JNI entry.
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

// The reference every other row must match bit for bit: the definition
// itself, each window summed afresh. Last in the table, so never chosen
// while another row runs (scalar always does).
inline constexpr Variant kReference = {"definition", filterReference, anyCpu};

// Fastest first.
inline constexpr Variant kVariants[] = {
#ifdef QUENDRALASVIMOTEK_X86
    {"avx512vbmi", filterAvx512Vbmi, cpuHasAvx512Vbmi},
    // The avx512vbmi kernel before its deep pipeline, never chosen (the same
    // check after it): timed beside it for one release.
    {"avx512vbmipairs", filterAvx512VbmiPairs, cpuHasAvx512Vbmi},
    {"avx512bw", filterAvx512Bw, cpuHasAvx512Bw},
    {"avx2", filterAvx2, cpuHasAvx2},
    // A candidate for avx2, never chosen: it comes after avx2 with the same
    // check. It was slower than avx2 on the only AVX2 core measured (one with
    // AVX-512 too); its row keeps it exact under every test and timed beside
    // avx2 until an AVX2-only core decides.
    {"avx2pipelined", filterAvx2Pipelined, cpuHasAvx2},
    {"sse2", filterSse2, anyCpu},
#endif
#if defined(__aarch64__)
    // Every AArch64 CPU has NEON.
    {"neon", filterNeon, anyCpu},
#endif
    {"scalar", filterScalar, anyCpu},
    kReference,
};

}  // namespace quendralasvimotek::detail
