#include "window_filter.h"

#include "window_filter_kernels.h"

#if defined(_MSC_VER) && defined(QUENDRALASVIMOTEK_X86)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace quendralasvimotek {
namespace detail {

void filterByDefinition(const Sample* input, Length len, Sample* output, Length begin,
                        Length end) noexcept {
    for (Length i = begin; i < end; ++i) {
        std::int32_t sum = 0;
        std::int32_t count = 0;
        for (Length j = i - kWindowBefore; j <= i + kWindowAfter; ++j) {
            if (j >= 0 && j < len) {
                sum += input[j];
                ++count;
            }
        }
        // Doubling before dividing is part of the result: 3,0 gives 3,3.
        output[i] = wrapToSample((2 * sum) / count);
    }
}

namespace {

std::int32_t fullWindowSum(const Sample* input, Length i) noexcept {
    std::int32_t sum = 0;
    for (Length j = i - kWindowBefore; j <= i + kWindowAfter; ++j) sum += input[j];
    return sum;
}

}  // namespace

void interiorScalar(const Sample* input, Length begin, Length end, Sample* output,
                    std::int32_t sum) noexcept {
    for (Length i = begin; i < end; ++i) {
        sum += input[i + kWindowAfter] - input[i - kWindowBefore - 1];
        output[i] = wrapToSample(sum / 10);
    }
}

void filterWith(InteriorKernel interior, const Sample* input, Length len,
                Sample* output) noexcept {
    if (len < kFullWindow) {
        filterByDefinition(input, len, output, 0, len);
        return;
    }
    const Length interiorEnd = len - kWindowAfter;
    filterByDefinition(input, len, output, 0, kInteriorBegin);
    // The first full window is summed afresh; from there on it slides.
    const std::int32_t sum = fullWindowSum(input, kInteriorBegin);
    output[kInteriorBegin] = wrapToSample(sum / 10);
    interior(input, kInteriorBegin + 1, interiorEnd, output, sum);
    filterByDefinition(input, len, output, interiorEnd, len);
}

void filterDefinition(const Sample* input, Length len, Sample* output) noexcept {
    filterByDefinition(input, len, output, 0, len);
}

void filterScalar(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorScalar, input, len, output);
}

#ifdef QUENDRALASVIMOTEK_X86
void filterSse2(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorSse2, input, len, output);
}

void filterAvx2(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorAvx2, input, len, output);
}

#if defined(_MSC_VER) && !defined(__clang__)
bool cpuHasSse2() noexcept {
    int regs[4];
    __cpuid(regs, 1);
    return (regs[3] & (1 << 26)) != 0;
}

bool cpuHasAvx2() noexcept {
    int regs[4];
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    constexpr int kOsxsaveAndAvx = (1 << 27) | (1 << 28);
    if ((regs[2] & kOsxsaveAndAvx) != kOsxsaveAndAvx) return false;
    // The OS must save the upper halves of the vector registers.
    if ((_xgetbv(0) & 0x6) != 0x6) return false;
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
}
#else
// libgcc and compiler-rt check that the OS saves the AVX state, too.
bool cpuHasSse2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}

bool cpuHasAvx2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif
#endif

namespace {

using Kernel = void (*)(const Sample*, Length, Sample*) noexcept;

// Chosen by what the CPU running us has, never by what the build assumed.
Kernel chooseKernel() noexcept {
#ifdef QUENDRALASVIMOTEK_X86
    if (cpuHasAvx2()) return filterAvx2;
    if (cpuHasSse2()) return filterSse2;
#endif
    return filterScalar;
}

}  // namespace
}  // namespace detail

void filterSamples(const Sample* input, Length len, Sample* output) noexcept {
    static const detail::Kernel kernel = detail::chooseKernel();
    kernel(input, len, output);
}

}  // namespace quendralasvimotek
