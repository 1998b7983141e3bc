// Differential fuzzer: every variant this CPU runs (and filterSamples, which
// picks one of them) must give exactly what the definition gives, touch
// nothing outside its buffers and write every output position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "reference_filter.h"
#include "window_filter.h"
#include "window_filter_kernels.h"

namespace {

using quendralasvimotek::filterSamples;
using quendralasvimotek::Length;
using quendralasvimotek::Sample;
namespace detail = quendralasvimotek::detail;
using detail::Filter;

struct Method {
    const char* name;
    Filter filter;
};

// filterSamples, then every variant the CPU runs, fastest first.
const std::vector<Method>& methods() {
    static const std::vector<Method> all = [] {
        std::vector<Method> m{{"filterSamples", filterSamples}};
        for (const auto& v : detail::kVariants) {
            if (v.available()) m.push_back({v.name, v.filter});
        }
        return m;
    }();
    return all;
}

// Checks one run, which ends exactly at the end of libFuzzer's own
// allocation, so ASan flags any read past it, through every method.
void check(const Sample* in, std::size_t len) {
    std::unique_ptr<Sample[]> expected(new Sample[len]);
    reference::filter(in, len, expected.get());
    std::unique_ptr<Sample[]> before(new Sample[len]);
    if (len > 0) std::memcpy(before.get(), in, len);

    for (const auto& method : methods()) {
        // Exactly len samples, so any write past the end is caught; prefilled
        // with the complement of the answer, so any position left unwritten shows.
        std::unique_ptr<Sample[]> actual(new Sample[len]);
        for (std::size_t i = 0; i < len; ++i) actual[i] = static_cast<Sample>(~expected[i]);

        method.filter(in, static_cast<Length>(len), actual.get());

        for (std::size_t i = 0; i < len; ++i) {
            if (actual[i] != expected[i]) {
                std::fprintf(stderr, "%s, length %zu: position %zu is %d, the definition gives %d\n",
                             method.name, len, i, actual[i], expected[i]);
                std::abort();
            }
        }
        if (len > 0 && std::memcmp(before.get(), in, len) != 0) {
            std::fprintf(stderr, "%s, length %zu: the input was changed\n", method.name, len);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "variants:");
    for (const auto& m : methods()) std::fprintf(stderr, " %s", m.name);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* samples = reinterpret_cast<const Sample*>(data);
    // Again from a start the first byte picks, so a vector kernel also meets
    // inputs that are not aligned (Java lends arrays at any address).
    const std::size_t skip = size > 0 ? data[0] % 16u : 0;
    check(samples, size);
    if (skip > 0 && skip <= size) check(samples + skip, size - skip);
    return 0;
}
