// Differential fuzzer: whatever filterSamples is (plain loop or vector
// kernel), it must give exactly what the definition gives, touch nothing
// outside its buffers and write every output position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "reference_filter.h"
#include "window_filter.h"

namespace {

using quendralasvimotek::filterSamples;
using quendralasvimotek::Length;
using quendralasvimotek::Sample;

// Checks one run that ends exactly at the end of libFuzzer's own allocation,
// so ASan flags any read past it.
void check(const Sample* in, std::size_t len) {
    std::unique_ptr<Sample[]> expected(new Sample[len]);
    reference::filter(in, len, expected.get());

    // Exactly len samples, so any write past the end is caught; prefilled
    // with the complement of the answer, so any position left unwritten shows.
    std::unique_ptr<Sample[]> actual(new Sample[len]);
    for (std::size_t i = 0; i < len; ++i) actual[i] = static_cast<Sample>(~expected[i]);
    std::unique_ptr<Sample[]> before(new Sample[len]);
    if (len > 0) std::memcpy(before.get(), in, len);

    filterSamples(in, static_cast<Length>(len), actual.get());

    for (std::size_t i = 0; i < len; ++i) {
        if (actual[i] != expected[i]) {
            std::fprintf(stderr, "length %zu: position %zu is %d, the definition gives %d\n", len, i,
                         actual[i], expected[i]);
            std::abort();
        }
    }
    if (len > 0 && std::memcmp(before.get(), in, len) != 0) {
        std::fprintf(stderr, "length %zu: the input was changed\n", len);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* samples = reinterpret_cast<const Sample*>(data);
    check(samples, size);
    // Again from a start the first byte picks, so a vector kernel also meets
    // inputs that are not aligned (Java lends arrays at any address).
    const std::size_t skip = size > 0 ? data[0] % 16u : 0;
    if (skip > 0 && skip <= size) check(samples + skip, size - skip);
    return 0;
}
