#include "window_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using quendralasvimotek::filterSamples;
using quendralasvimotek::Length;
using quendralasvimotek::Sample;
using Run = std::vector<int>;

// Straight from the definition, written differently from the library on
// purpose: the window bounds by min/max, the wrap by modular arithmetic.
std::vector<Sample> reference(const std::vector<Sample>& in) {
    const int len = static_cast<int>(in.size());
    std::vector<Sample> out(in.size());
    for (int i = 0; i < len; ++i) {
        const int lo = std::max(0, i - 10);
        const int hi = std::min(len, i + 10);  // exclusive
        long sum = 0;
        for (int j = lo; j < hi; ++j) sum += in[static_cast<std::size_t>(j)];
        const long q = (2 * sum) / (hi - lo);
        const long low8 = ((q % 256) + 256) % 256;
        out[static_cast<std::size_t>(i)] = static_cast<Sample>(low8 > 127 ? low8 - 256 : low8);
    }
    return out;
}

// Runs the library with guard bytes after the output, so a write past the
// end shows up as a changed guard.
std::vector<Sample> filter(const std::vector<Sample>& in) {
    constexpr std::size_t kGuard = 64;
    constexpr Sample kGuardValue = 0x5A;
    std::vector<Sample> out(in.size() + kGuard, kGuardValue);
    filterSamples(in.data(), static_cast<Length>(in.size()), out.data());
    for (std::size_t k = in.size(); k < out.size(); ++k) {
        EXPECT_EQ(out[k], kGuardValue) << "wrote past the end at " << k;
    }
    out.resize(in.size());
    return out;
}

std::vector<Sample> samples(const Run& values) {
    std::vector<Sample> s;
    for (int v : values) s.push_back(static_cast<Sample>(v));
    return s;
}

struct Case {
    const char* name;
    Run input;
    Run expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KnownRuns : public ::testing::TestWithParam<Case> {};

TEST_P(KnownRuns, GiveTheDefinedResult) {
    EXPECT_EQ(filter(samples(GetParam().input)), samples(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    WindowFilter, KnownRuns,
    ::testing::Values(
        Case{"empty", {}, {}},
        Case{"single127WrapsToMinus2", {127}, {-2}},
        Case{"singleMinus128WrapsToZero", {-128}, {0}},
        Case{"single64WrapsToMinus128", {64}, {-128}},
        Case{"byteC8IsSignedMinus56", {-56}, {-112}},
        Case{"shortRunIsConstant", {10, 20, 30, 40, 50}, {60, 60, 60, 60, 60}},
        Case{"windowIsTenBeforeNineAfter",
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
             {9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        Case{"doublesBeforeDividing", {3, 0}, {3, 3}},
        Case{"negativeQuotientTruncatesTowardZero", {-1, 0, 0}, {0, 0, 0}},
        Case{"interiorWraps", Run(30, 100), Run(30, -56)}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(WindowFilter, MatchesReferenceForEveryShortLength) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(-128, 127);
    for (std::size_t len = 0; len <= 300; ++len) {
        std::vector<Sample> in(len);
        for (auto& s : in) s = static_cast<Sample>(byte(rng));
        ASSERT_EQ(filter(in), reference(in)) << "length " << len;
    }
}

TEST(WindowFilter, MatchesReferenceOnExtremeRuns) {
    for (std::size_t len : {1u, 9u, 10u, 11u, 19u, 20u, 21u, 64u, 65u, 1000u}) {
        for (int value : {-128, 127, -1, 0}) {
            const std::vector<Sample> in(len, static_cast<Sample>(value));
            ASSERT_EQ(filter(in), reference(in)) << "length " << len << " of " << value;
        }
        std::vector<Sample> alternating(len);
        for (std::size_t k = 0; k < len; ++k) alternating[k] = static_cast<Sample>(k % 2 ? 127 : -128);
        ASSERT_EQ(filter(alternating), reference(alternating)) << "alternating, length " << len;
    }
}

TEST(WindowFilter, MatchesReferenceOnLongRandomRuns) {
    std::mt19937 rng(987654321);
    std::uniform_int_distribution<std::size_t> length(1000, 100000);
    std::uniform_int_distribution<int> byte(-128, 127);
    for (int round = 0; round < 20; ++round) {
        std::vector<Sample> in(length(rng));
        for (auto& s : in) s = static_cast<Sample>(byte(rng));
        ASSERT_EQ(filter(in), reference(in)) << "round " << round << ", length " << in.size();
    }
}

}  // namespace
