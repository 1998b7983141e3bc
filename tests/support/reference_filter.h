// The filter straight from its definition, for the tests, the fuzzer and the
// Windows host to compare the library with. Written differently from the
// library on purpose: the window bounds by min/max, the wrap by modular
// arithmetic. Plain C++ with no test framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace reference {

using Sample = std::int8_t;

// Twice the mean of positions i-10 .. i+9, clipped to the run, doubled
// before the truncating division, low 8 bits read as signed.
inline Sample at(const Sample* in, std::size_t len, std::size_t i) {
    const auto n = static_cast<std::ptrdiff_t>(len);
    const auto p = static_cast<std::ptrdiff_t>(i);
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, p - 10);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(n, p + 10);  // exclusive
    long sum = 0;
    for (std::ptrdiff_t j = lo; j < hi; ++j) sum += in[j];
    const long q = (2 * sum) / static_cast<long>(hi - lo);
    const long low8 = ((q % 256) + 256) % 256;
    return static_cast<Sample>(low8 > 127 ? low8 - 256 : low8);
}

inline void filter(const Sample* in, std::size_t len, Sample* out) {
    for (std::size_t i = 0; i < len; ++i) out[i] = at(in, len, i);
}

inline std::vector<Sample> filter(const std::vector<Sample>& in) {
    std::vector<Sample> out(in.size());
    filter(in.data(), in.size(), out.data());
    return out;
}

// Runs whose result is worked out by hand, each showing one rule.
struct KnownRun {
    const char* name;
    std::vector<Sample> input;
    std::vector<Sample> expected;
};

inline const std::vector<KnownRun>& knownRuns() {
    static const std::vector<KnownRun> runs{
        {"empty", {}, {}},
        {"single127WrapsToMinus2", {127}, {-2}},
        {"singleMinus128WrapsToZero", {-128}, {0}},
        {"single64WrapsToMinus128", {64}, {-128}},
        {"byteC8IsSignedMinus56", {-56}, {-112}},
        {"shortRunIsConstant", {10, 20, 30, 40, 50}, {60, 60, 60, 60, 60}},
        {"windowIsTenBeforeNineAfter",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {"doublesBeforeDividing", {3, 0}, {3, 3}},
        {"negativeQuotientTruncatesTowardZero", {-1, 0, 0}, {0, 0, 0}},
        {"interiorWraps", std::vector<Sample>(30, 100), std::vector<Sample>(30, -56)},
    };
    return runs;
}

// What a host that loads a library checks it on: the known runs, then, at
// lengths around the window's width and around vector widths a kernel may
// use, each extreme as a constant run and one random run.
inline std::vector<std::vector<Sample>> hostRuns() {
    std::vector<std::vector<Sample>> runs;
    for (const KnownRun& k : knownRuns()) runs.push_back(k.input);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(-128, 127);
    for (std::size_t len : {1u, 9u, 10u, 11u, 15u, 16u, 17u, 19u, 20u, 21u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u,
                            65537u}) {
        for (int value : {-128, 127}) runs.emplace_back(len, static_cast<Sample>(value));
        std::vector<Sample> r(len);
        for (auto& s : r) s = static_cast<Sample>(byte(rng));
        runs.push_back(std::move(r));
    }
    return runs;
}

}  // namespace reference
