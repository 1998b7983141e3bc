#include "window_filter.h"
#include "window_filter_kernels.h"
#include "reference_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quendralasvimotek::detail {
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }
}  // namespace quendralasvimotek::detail

namespace reference {
void PrintTo(const KnownRun& run, std::ostream* os) { *os << run.name; }
}  // namespace reference

namespace {

using quendralasvimotek::filterSamples;
using quendralasvimotek::Length;
using quendralasvimotek::Sample;
namespace detail = quendralasvimotek::detail;
using detail::Filter;

constexpr std::size_t kGuard = 64;
constexpr Sample kGuardValue = 0x5A;

// Runs a filter with guard bytes around the output, so a write past either
// end shows up as a changed guard. The output starts outOffset bytes into
// its buffer.
std::vector<Sample> filter(const std::vector<Sample>& in, Filter method = filterSamples,
                           std::size_t outOffset = kGuard) {
    std::vector<Sample> buffer(outOffset + in.size() + kGuard, kGuardValue);
    Sample* out = buffer.data() + outOffset;
    method(in.data(), static_cast<Length>(in.size()), out);
    for (std::size_t k = 0; k < buffer.size(); ++k) {
        if (k == outOffset) k += in.size();
        if (k < buffer.size()) {
            EXPECT_EQ(buffer[k], kGuardValue) << "wrote outside at " << k;
        }
    }
    return {out, out + in.size()};
}

class KnownRuns : public ::testing::TestWithParam<reference::KnownRun> {};

TEST_P(KnownRuns, GiveTheDefinedResult) {
    EXPECT_EQ(filter(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(WindowFilter, KnownRuns, ::testing::ValuesIn(reference::knownRuns()),
                         [](const ::testing::TestParamInfo<reference::KnownRun>& param) {
                             return param.param.name;
                         });

// Every method the library has, each tested on its own: the CPU picks only
// one of them for filterSamples.
std::vector<detail::Variant> everyMethod() {
    std::vector<detail::Variant> all{{"shipped", filterSamples, detail::anyCpu}};
    all.insert(all.end(), std::begin(detail::kVariants), std::end(detail::kVariants));
    return all;
}

class EveryMethod : public ::testing::TestWithParam<detail::Variant> {
protected:
    void SetUp() override {
        if (!GetParam().available()) GTEST_SKIP() << "this CPU lacks " << GetParam().name;
    }
    std::vector<Sample> run(const std::vector<Sample>& in, std::size_t outOffset = kGuard) const {
        return filter(in, GetParam().filter, outOffset);
    }
};

std::vector<Sample> randomSamples(std::mt19937& rng, std::size_t len) {
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<Sample> in(len);
    for (auto& s : in) s = static_cast<Sample>(byte(rng));
    return in;
}

// Covers every tail after the 16-, 32- and 64-sample steps several times
// over, and every run the vector kernels start in their short-run paths, their
// pipelined loops (from 79 and 175 interior positions) or both.
TEST_P(EveryMethod, MatchesReferenceForEveryShortLength) {
    std::mt19937 rng(12345);
    for (std::size_t len = 0; len <= 700; ++len) {
        const auto in = randomSamples(rng, len);
        ASSERT_EQ(run(in), reference::filter(in)) << "length " << len;
    }
}

TEST_P(EveryMethod, MatchesReferenceOnExtremeRuns) {
    for (std::size_t len : {1u, 9u, 10u, 11u, 19u, 20u, 21u, 35u, 36u, 37u, 51u, 52u, 53u, 64u,
                            65u, 1000u, 4099u}) {
        for (int value : {-128, 127, -1, 0}) {
            const std::vector<Sample> in(len, static_cast<Sample>(value));
            ASSERT_EQ(run(in), reference::filter(in)) << "length " << len << " of " << value;
        }
        std::vector<Sample> alternating(len);
        for (std::size_t k = 0; k < len; ++k) alternating[k] = static_cast<Sample>(k % 2 ? 127 : -128);
        ASSERT_EQ(run(alternating), reference::filter(alternating)) << "alternating, length " << len;
        // Runs of extremes as long as a window flip every sum between its limits.
        std::vector<Sample> blocks(len);
        for (std::size_t k = 0; k < len; ++k) blocks[k] = static_cast<Sample>(k / 20 % 2 ? 127 : -128);
        ASSERT_EQ(run(blocks), reference::filter(blocks)) << "blocks of 20, length " << len;
    }
}

TEST_P(EveryMethod, MatchesReferenceOnLongRandomRuns) {
    std::mt19937 rng(987654321);
    std::uniform_int_distribution<std::size_t> length(1000, 100000);
    for (int round = 0; round < 20; ++round) {
        const auto in = randomSamples(rng, length(rng));
        ASSERT_EQ(run(in), reference::filter(in)) << "round " << round << ", length " << in.size();
    }
}

// Long runs whose interior ends at every position of the widest round (two
// AVX-512 steps, 128) around one, two and three AVX2 blocks and far past
// them: the blocked and two-step loops hand over to single steps, and the
// last step overlaps the one before.
TEST_P(EveryMethod, MatchesReferenceAroundEveryBlockAndStepBoundary) {
    std::mt19937 rng(2468);
    constexpr std::size_t kBlock = detail::kAvx2BlockPositions;
    for (std::size_t interior : {kBlock, 2 * kBlock, 3 * kBlock, 32 * kBlock + 1000}) {
        for (std::size_t len = interior + 19 - 128; len < interior + 19 + 128; ++len) {
            const auto in = randomSamples(rng, len);
            ASSERT_EQ(run(in), reference::filter(in)) << "length " << len;
        }
    }
}

// The AVX-512 kernels change loops at a number of interior positions: runs
// just below and at it, and one a step and a tail beyond.
TEST_P(EveryMethod, MatchesReferenceAroundTheAvx512Switch) {
    std::mt19937 rng(1357);
    const std::size_t interior = detail::kAvx512DeepBelow;
    for (std::size_t len : {interior + 18, interior + 19, interior + 19 + 64 + 17}) {
        const auto in = randomSamples(rng, len);
        ASSERT_EQ(run(in), reference::filter(in)) << "length " << len;
    }
}

// Vector loads and stores must not assume any alignment of either buffer;
// the AVX2 kernel also starts its blocks where the input's alignment puts
// them, so one length runs a whole block at every input offset.
TEST_P(EveryMethod, MatchesReferenceAtEveryAlignment) {
    std::mt19937 rng(555);
    for (std::size_t len : {std::size_t{37}, std::size_t{300}, detail::kAvx2BlockPositions + 150}) {
        const auto in = randomSamples(rng, len);
        const auto expected = reference::filter(in);
        std::vector<Sample> shifted(len + 64);
        for (std::size_t inOffset = 0; inOffset < 64; ++inOffset) {
            std::copy(in.begin(), in.end(), shifted.begin() + static_cast<std::ptrdiff_t>(inOffset));
            for (std::size_t outOffset = 0; outOffset < 64; ++outOffset) {
                std::vector<Sample> buffer(outOffset + len, kGuardValue);
                GetParam().filter(shifted.data() + inOffset, static_cast<Length>(len),
                                  buffer.data() + outOffset);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(outOffset)))
                    << "length " << len << ", input at " << inOffset << ", output at " << outOffset;
            }
        }
    }
}

// The interior divides a full window's sum by 10 without a divide
// instruction; every sum 20 samples can have, -2560..2540, appears here as
// one window lined up on a block of 20 samples.
TEST_P(EveryMethod, DividesEveryPossibleWindowSumExactly) {
    constexpr int kLowest = -128 * 20;
    constexpr int kHighest = 127 * 20;
    std::vector<Sample> in;
    std::vector<std::size_t> centres;
    for (int sum = kLowest; sum <= kHighest; ++sum) {
        centres.push_back(in.size() + 10);
        int left = sum;
        for (int k = 20; k > 0; --k) {
            const int share = left / k;  // spread evenly, stays within -128..127
            in.push_back(static_cast<Sample>(share));
            left -= share;
        }
    }
    const auto out = run(in);
    ASSERT_EQ(out, reference::filter(in));
    for (int sum = kLowest; sum <= kHighest; ++sum) {
        const std::size_t i = centres[static_cast<std::size_t>(sum - kLowest)];
        long windowSum = 0;
        for (std::size_t j = i - 10; j < i + 10; ++j) windowSum += in[j];
        ASSERT_EQ(windowSum, sum);
        const int low8 = ((2 * sum / 20) % 256 + 256) % 256;
        ASSERT_EQ(out[i], static_cast<Sample>(low8 > 127 ? low8 - 256 : low8)) << "sum " << sum;
    }
}

// The clipped windows divide without a divide instruction: every twice-sum
// that 1 to 20 samples can have, by every count.
TEST(ClippedWindows, DivideEveryPossibleSumByEveryCountExactly) {
    for (int count = 1; count <= 20; ++count) {
        for (int twiceSum = -256 * count; twiceSum <= 254 * count; ++twiceSum) {
            ASSERT_EQ(detail::divideByCount(twiceSum, count), twiceSum / count)
                << twiceSum << " / " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowFilter, EveryMethod, ::testing::ValuesIn(everyMethod()),
                         [](const ::testing::TestParamInfo<detail::Variant>& param) {
                             return param.param.name;
                         });

}  // namespace

#if defined(QUENDRALASVIMOTEK_X86) && (defined(__GNUC__) || defined(__clang__)) && !defined(__APPLE__)
namespace {

// The library asks the CPU itself; the compiler's runtime (libgcc, which the
// test programs link) asks the same cpuid and XCR0 bits. On whatever CPU or
// emulated model runs this, the two must agree.
TEST(CpuCheck, AgreesWithTheCompilersRuntime) {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512bw = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    EXPECT_EQ(detail::cpuHasAvx2(), avx2);
    EXPECT_EQ(detail::cpuHasAvx512Bw(), avx512bw);
    EXPECT_EQ(detail::cpuHasAvx512Vbmi(), avx512bw && __builtin_cpu_supports("avx512vbmi"));
}

}  // namespace
#endif
