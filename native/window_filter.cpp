// The dispatcher: filterSamples runs the first method of the variant table
// that this CPU runs.
#include "window_filter.h"

#include "window_filter_kernels.h"

#include <atomic>

namespace quendralasvimotek {
namespace detail {
namespace {

// Chosen by what the CPU running us has, never by what the build assumed.
Filter chooseKernel() noexcept {
    for (const Variant& v : kVariants) {
        if (v.available()) return v.filter;
    }
    return kReference.filter;
}

// Chosen on the first call. Not a function-local static: its thread-safe
// guard is a part of the C++ runtime the Linux library does without. Threads
// that race here all store the same choice.
std::atomic<Filter> chosenKernel{nullptr};

}  // namespace
}  // namespace detail

void filterSamples(const Sample* input, Length len, Sample* output) noexcept {
    detail::Filter kernel = detail::chosenKernel.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = detail::chooseKernel();
        detail::chosenKernel.store(kernel, std::memory_order_relaxed);
    }
    kernel(input, len, output);
}

}  // namespace quendralasvimotek
