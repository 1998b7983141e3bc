// A test-only macOS library of the filter's sources whose one export hands
// out the variant table, so that the Mach-O host runs every variant this CPU
// runs, each chosen by the library's own CPU check, as the other trees'
// filter tests do.
#include "window_filter_kernels.h"

namespace detail = quendralasvimotek::detail;

extern "C" __attribute__((visibility("default"))) bool quendralasvimotek_test_variant(
    int index, const char** name, bool* available, detail::Filter* filter) noexcept {
    constexpr int kCount = static_cast<int>(sizeof detail::kVariants / sizeof detail::kVariants[0]);
    if (index < 0 || index >= kCount) return false;
    const detail::Variant& v = detail::kVariants[index];
    *name = v.name;
    *available = v.available();
    *filter = v.filter;
    return true;
}
