#include "window_filter.h"

#include "window_filter_kernels.h"

#include <atomic>

namespace quendralasvimotek {
namespace detail {

void filterByDefinition(const Sample* input, Length len, Sample* output, Length begin,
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

void filterWith(InteriorKernel interior, const Sample* input, Length len,
                Sample* output) noexcept {
    if (len < kFullWindow) {
        filterByDefinition(input, len, output, 0, len);
        return;
    }
    const Length interiorEnd = len - kWindowAfter;
    filterByDefinition(input, len, output, 0, kInteriorBegin);
    interior(input, static_cast<std::size_t>(kInteriorBegin), static_cast<std::size_t>(interiorEnd),
             output);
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

void filterAvx512Bw(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorAvx512Bw, input, len, output);
}

void filterAvx512Vbmi(const Sample* input, Length len, Sample* output) noexcept {
    filterWith(interiorAvx512Vbmi, input, len, output);
}

// libgcc (GCC 12, also behind clang here) reports AVX2 only when the OS saves
// the YMM state (XCR0 bits 1-2) and AVX-512 features only when it saves the
// mask and ZMM state too (XCR0 & 0xE6).
bool cpuHasAvx2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool cpuHasAvx512Bw() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw");
}

bool cpuHasAvx512Vbmi() noexcept {
    return cpuHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi");
}
#endif

namespace {

using Kernel = void (*)(const Sample*, Length, Sample*) noexcept;

// Chosen by what the CPU running us has, never by what the build assumed.
Kernel chooseKernel() noexcept {
    for (const Variant& v : kVariants) {
        if (v.available()) return v.filter;
    }
    return filterDefinition;
}

// Chosen on the first call. Not a function-local static: its thread-safe
// guard is a part of the C++ runtime the Linux library does without. Threads
// that race here all store the same choice.
std::atomic<Kernel> chosenKernel{nullptr};

}  // namespace
}  // namespace detail

void filterSamples(const Sample* input, Length len, Sample* output) noexcept {
    detail::Kernel kernel = detail::chosenKernel.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = detail::chooseKernel();
        detail::chosenKernel.store(kernel, std::memory_order_relaxed);
    }
    kernel(input, len, output);
}

}  // namespace quendralasvimotek
