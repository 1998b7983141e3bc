// Runs as long as a Java array can be: lengths 2^31 - 1 - k, with k around
// the vector widths, through every variant this CPU runs. Index arithmetic
// that overflows near 2^31 shows up as a wrong result, or as a fault on the
// inaccessible page right after each buffer. 64-bit builds only (two 2 GiB
// buffers); checked against the reference at both ends and at sampled
// positions in between.
#include "window_filter.h"
#include "window_filter_kernels.h"
#include "reference_filter.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using quendralasvimotek::Length;
using quendralasvimotek::Sample;
namespace detail = quendralasvimotek::detail;

constexpr std::size_t kLongest = 0x7FFFFFFF;

// A read-write region of at least kLongest bytes, between inaccessible pages;
// a run of len bytes is placed to end exactly at the page after.
class GuardedRegion {
public:
    GuardedRegion() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (kLongest + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, usable_ + 2 * page_, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<Sample*>(p);
        if (mprotect(base_ + page_, usable_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, usable_ + 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedRegion() {
        if (base_ != nullptr) munmap(base_, usable_ + 2 * page_);
    }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    bool ok() const { return base_ != nullptr; }
    Sample* begin() const { return base_ + page_; }
    std::size_t size() const { return usable_; }
    Sample* endingRun(std::size_t len) const { return begin() + (usable_ - len); }

private:
    std::size_t page_ = 0;
    std::size_t usable_ = 0;
    Sample* base_ = nullptr;
};

// Positions checked in every run: both ends (the clipped windows and every
// vector tail) and spread samples in between.
std::vector<std::size_t> checkedPositions(std::size_t len) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < 300; ++i) at.push_back(i);
    for (std::size_t i = len - 300; i < len; ++i) at.push_back(i);
    std::mt19937_64 rng(len);
    std::uniform_int_distribution<std::size_t> anywhere(0, len - 1);
    for (int n = 0; n < 20000; ++n) at.push_back(anywhere(rng));
    for (std::size_t power = 1; power < len; power *= 2) {
        for (std::size_t i = power - 70; i < power + 70 && i < len; ++i) at.push_back(i);
    }
    return at;
}

TEST(LongestRuns, EveryVariantMatchesTheReference) {
    GuardedRegion input;
    GuardedRegion output;
    ASSERT_TRUE(input.ok() && output.ok()) << "no address space for two 2 GiB buffers";

    // A random block whose length is prime, repeated: cheap to make, and no
    // window or vector step lines up with it.
    constexpr std::size_t kBlock = 65521;
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<Sample> block(kBlock);
    for (auto& s : block) s = static_cast<Sample>(byte(rng));
    for (std::size_t at = 0; at < input.size(); at += kBlock) {
        std::memcpy(input.begin() + at, block.data(), std::min(kBlock, input.size() - at));
    }

    for (const auto& variant : detail::kVariants) {
        if (!variant.available()) continue;
        for (std::size_t k : {0u, 1u, 9u, 10u, 31u, 32u, 63u, 64u, 65u}) {
            // The definition has no step width to end around, and takes half
            // a minute a run: the longest run only.
            if (variant.filter == detail::kReference.filter && k != 0) continue;
            const std::size_t len = kLongest - k;
            const Sample* in = input.endingRun(len);
            Sample* out = output.endingRun(len);
            const auto positions = checkedPositions(len);
            std::vector<Sample> expected;
            expected.reserve(positions.size());
            for (std::size_t i : positions) {
                expected.push_back(reference::at(in, len, i));
                // Whatever a previous run left there must not pass for the answer.
                out[i] = static_cast<Sample>(~expected.back());
            }
            variant.filter(in, static_cast<Length>(len), out);
            for (std::size_t n = 0; n < positions.size(); ++n) {
                ASSERT_EQ(out[positions[n]], expected[n])
                    << variant.name << ", length " << len << ", position " << positions[n];
            }
        }
    }
}

}  // namespace
