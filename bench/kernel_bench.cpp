// The filter's kernel against copying the same bytes, 64 B to 256 MiB, every
// variant the library has (and the CPU runs) side by side in one executable:
// each size with the output at the offset from the input that the JNI entry
// chooses, and from 64 KiB up also at others (mod 4096); from 64 KiB up also
// the shipped kernel timed in turns with memcpy and with the kernel before.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel_harness.h"
#include "window_filter.h"
#include "window_filter_kernels.h"

namespace {

using quendralasvimotek::Length;
using quendralasvimotek::Sample;
using quendralasvimotek::bench::Case;
using quendralasvimotek::bench::Kernel;
using quendralasvimotek::bench::Method;
using quendralasvimotek::bench::Pair;
using quendralasvimotek::bench::randomSamples;
namespace detail = quendralasvimotek::detail;

void copyBytes(const Sample* input, Length len, Sample* output) noexcept {
    std::memcpy(output, input, static_cast<std::size_t>(len));
}

// Timing a wrong answer proves nothing: each filter must match the definition.
bool agreesWithDefinition(Kernel kernel) {
    for (std::size_t len : {0u, 1u, 19u, 20u, 21u, 52u, 53u, 100u, 4133u, 65536u}) {
        const auto& in = randomSamples(len);
        std::vector<Sample> expected(len);
        std::vector<Sample> got(len);
        detail::filterReference(in.data(), static_cast<Length>(len), expected.data());
        kernel(in.data(), static_cast<Length>(len), got.data());
        if (got != expected) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Method> methods{{"memcpy", copyBytes}, {"shipped", quendralasvimotek::filterSamples}};
    for (const auto& v : detail::kVariants) {
        if (v.available()) methods.push_back({v.name, v.filter});
    }
    for (std::size_t i = 1; i < methods.size(); ++i) {
        if (!agreesWithDefinition(methods[i].kernel)) {
            std::fprintf(stderr, "%s differs from the definition\n", methods[i].name);
            return 1;
        }
    }
    const auto chosen = static_cast<std::int64_t>(quendralasvimotek::kOutputOffset);
    std::vector<Case> cases;
    for (std::int64_t size = 64; size <= (std::int64_t{256} << 20); size *= 4) {
        cases.push_back({size, chosen});
        if (size < (std::int64_t{64} << 10)) continue;
        for (std::int64_t offset : {0, 512, 1024, 2048}) {
            if (offset != chosen) cases.push_back({size, offset});
        }
    }
    // In turns, for ratios that hold on a busy machine: the shipped kernel
    // against memcpy, and against the kernel before its deep pipeline.
    std::vector<Pair> pairs{{"shipped:memcpy", quendralasvimotek::filterSamples, copyBytes}};
    for (const auto& v : detail::kVariants) {
        if (std::strcmp(v.name, "avx512vbmipairs") == 0 && v.available()) {
            pairs.push_back({"shipped:avx512vbmipairs", quendralasvimotek::filterSamples, v.filter});
        }
    }
    return quendralasvimotek::bench::runMethods(argc, argv, methods, pairs, cases);
}
