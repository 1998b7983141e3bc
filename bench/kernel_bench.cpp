// The filter's kernel against copying the same bytes, 64 B to 256 MiB, every
// method the library has (and the CPU runs) side by side in one executable,
// and the previous AVX2 kernel beside them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "window_filter.h"
#include "window_filter_kernels.h"
#include "prefix_avx2.h"

namespace {

using quendralasvimotek::Length;
using quendralasvimotek::Sample;
namespace detail = quendralasvimotek::detail;
using Filter = void (*)(const Sample*, Length, Sample*) noexcept;

// Made once per size: every method and repetition reads the same samples.
const std::vector<Sample>& randomSamples(std::size_t len) {
    static std::map<std::size_t, std::vector<Sample>> made;
    auto& v = made[len];
    if (v.size() != len) {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> byte(-128, 127);
        v.resize(len);
        for (auto& s : v) s = static_cast<Sample>(byte(rng));
    }
    return v;
}

void copyBytes(const Sample* input, Length len, Sample* output) noexcept {
    std::memcpy(output, input, static_cast<std::size_t>(len));
}

// Large buffers from malloc start at the same offset in a page; an output 4
// KiB-aliased to its input makes glibc's memcpy ten times slower on some CPUs,
// so every method gets an output shifted by 1 KiB.
constexpr std::size_t kOutputOffset = 1024;

// Every output buffer is written once before timing, so page faults stay out.
void run(benchmark::State& state, Filter method) {
    const auto len = static_cast<std::size_t>(state.range(0));
    const auto& input = randomSamples(len);
    std::vector<Sample> outputBuffer(len + kOutputOffset, 1);
    Sample* outputData = outputBuffer.data() + kOutputOffset;
    for (auto _ : state) {
        method(input.data(), static_cast<Length>(len), outputData);
        benchmark::DoNotOptimize(outputData);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(len));
}

// Timing a wrong answer proves nothing: each filter must match the definition.
bool agreesWithDefinition(Filter method) {
    for (std::size_t len : {0u, 1u, 19u, 20u, 21u, 52u, 53u, 100u, 4133u, 65536u}) {
        const auto& in = randomSamples(len);
        std::vector<Sample> expected(len);
        std::vector<Sample> got(len);
        detail::filterReference(in.data(), static_cast<Length>(len), expected.data());
        method(in.data(), static_cast<Length>(len), got.data());
        if (got != expected) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<detail::Variant> methods{{"memcpy", copyBytes, detail::anyCpu},
                                         {"shipped", quendralasvimotek::filterSamples, detail::anyCpu}};
    methods.insert(methods.end(), std::begin(detail::kVariants), std::end(detail::kVariants));
#ifdef QUENDRALASVIMOTEK_X86
    // The AVX2 kernel the library had before, never shipped: the ratio to it
    // is measured side by side.
    methods.push_back({"avx2prefix", detail::filterAvx2Prefix, detail::cpuHasAvx2});
#endif
    for (const auto& m : methods) {
        if (!m.available()) continue;
        if (m.filter != copyBytes && !agreesWithDefinition(m.filter)) {
            std::fprintf(stderr, "%s differs from the definition\n", m.name);
            return 1;
        }
        benchmark::RegisterBenchmark(m.name, run, m.filter)
            ->RangeMultiplier(4)
            ->Range(64, std::int64_t{256} << 20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
