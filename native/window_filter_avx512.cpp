// The interior in AVX-512, 64 positions a step, in two builds: with VBMI's
// byte permute to interleave the quotients, and with AVX-512BW alone (a shift
// and a bitwise select), for the CPUs that have BW but not VBMI. Chosen at
// run time, like AVX2.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <immintrin.h>

#include <cstdint>

namespace quendralasvimotek::detail {

namespace avx512vbmi {
namespace {
#define QUENDRALASVIMOTEK_AVX512 __attribute__((target("avx512bw,avx512vbmi")))
#define QUENDRALASVIMOTEK_AVX512_PERMUTE 1

// Byte 2j from even's lane j, byte 2j + 1 from odd's (index bit 6 picks odd).
alignas(64) constexpr std::uint8_t kInterleave[64] = {
    0,  64,  2,  66,  4,  68,  6,  70,  8,  72,  10, 74,  12, 76,  14, 78,
    16, 80,  18, 82,  20, 84,  22, 86,  24, 88,  26, 90,  28, 92,  30, 94,
    32, 96,  34, 98,  36, 100, 38, 102, 40, 104, 42, 106, 44, 108, 46, 110,
    48, 112, 50, 114, 52, 116, 54, 118, 56, 120, 58, 122, 60, 124, 62, 126};

#include "window_filter_avx512.inl"
#undef QUENDRALASVIMOTEK_AVX512_PERMUTE
#undef QUENDRALASVIMOTEK_AVX512
}  // namespace
}  // namespace avx512vbmi

namespace avx512bw {
namespace {
#define QUENDRALASVIMOTEK_AVX512 __attribute__((target("avx512bw")))
#define QUENDRALASVIMOTEK_AVX512_PERMUTE 0

#include "window_filter_avx512.inl"
#undef QUENDRALASVIMOTEK_AVX512_PERMUTE
#undef QUENDRALASVIMOTEK_AVX512
}  // namespace
}  // namespace avx512bw

namespace {

// From kAvx512DeepBelow interior positions up the pipelined steps alone:
// from memory the deep pipeline's loads, which run further ahead of the
// pending stores, meet 4 KiB aliasing between input and output more often,
// and it was slower there.
bool deepPipeline(std::size_t begin, std::size_t end) noexcept { return end - begin < kAvx512DeepBelow; }

}  // namespace

__attribute__((target("avx512bw,avx512vbmi"))) void interiorAvx512Vbmi(
    const Sample* input, std::size_t begin, std::size_t end, Sample* output) noexcept {
    avx512vbmi::interior(input, begin, end, output, deepPipeline(begin, end));
}

__attribute__((target("avx512bw,avx512vbmi"))) void interiorAvx512VbmiPairs(
    const Sample* input, std::size_t begin, std::size_t end, Sample* output) noexcept {
    avx512vbmi::interior(input, begin, end, output, false);
}

__attribute__((target("avx512bw"))) void interiorAvx512Bw(const Sample* input, std::size_t begin,
                                                          std::size_t end, Sample* output) noexcept {
    avx512bw::interior(input, begin, end, output, deepPipeline(begin, end));
}

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
