// What kernel_bench needs of a timer, under our own name: Google Benchmark
// where the build has it (x86-64, kernel_harness_google.cpp), our own timer
// where it has none (MinGW-w64 and i386, kernel_harness.cpp). Both take the
// same options and write the same JSON, so scripts/bench and bench/report.py read
// every build alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "window_filter.h"
#include "window_filter_kernels.h"

namespace quendralasvimotek::bench {

using Kernel = detail::Filter;

struct Method {
    const char* name;
    Kernel kernel;
};

// Made once per size: every method and repetition reads the same samples.
inline const std::vector<Sample>& randomSamples(std::size_t len) {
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

// One size's input and an output written once before timing, so page faults
// stay out. The output starts at a chosen offset from the input, mod 4096,
// whatever the allocator returns: from memory the kernels' speed (and some
// CPUs' memcpy) depends on it, by how often their loads meet pending stores
// 4 KiB apart (4 KiB aliasing).
class Workload {
public:
    static constexpr std::size_t kPage = 4096;

    Workload(std::size_t len, std::size_t offset) : input_(randomSamples(len)), output_(len + kPage, 1) {
        const auto in = reinterpret_cast<std::uintptr_t>(input_.data());
        const auto base = reinterpret_cast<std::uintptr_t>(output_.data());
        out_ = output_.data() + (in + offset - base) % kPage;
    }

    std::size_t bytes() const noexcept { return input_.size(); }

    // The barrier keeps the compiler from dropping or merging the calls.
    void run(Kernel kernel) noexcept {
        kernel(input_.data(), static_cast<Length>(input_.size()), out_);
        asm volatile("" : : "r"(out_) : "memory");
    }

private:
    const std::vector<Sample>& input_;
    std::vector<Sample> output_;
    Sample* out_;
};

// Two methods timed in turns, A B B A, so that whatever slows the machine for
// a while slows both alike, and going first or second counts for neither:
// timed apart, the same code varies by more than the kernels differ on a
// shared virtual machine. Named "A:B"; its time is A's, and its "ratio" the
// median over the turns of A's time over B's.
struct Pair {
    const char* name;
    Kernel a;
    Kernel b;
};

// Pairs are timed from this size up: below it a call takes hardly longer
// than reading the clock.
inline constexpr std::int64_t kPairedFrom = std::int64_t{64} << 10;

// One turn: A's and B's time per call, in seconds.
inline std::pair<double, double> timeTurn(const Pair& p, Workload& w) noexcept {
    using Clock = std::chrono::steady_clock;
    Clock::time_point t[5];
    t[0] = Clock::now();
    w.run(p.a);
    t[1] = Clock::now();
    w.run(p.b);
    t[2] = Clock::now();
    w.run(p.b);
    t[3] = Clock::now();
    w.run(p.a);
    t[4] = Clock::now();
    const auto s = [&](int i) { return std::chrono::duration<double>(t[i + 1] - t[i]).count(); };
    return {(s(0) + s(3)) / 2, (s(1) + s(2)) / 2};
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A size and the output's offset from the input (mod 4096) to time it at.
struct Case {
    std::int64_t size;
    std::int64_t offset;
};

// Times each method and pair at each case as "NAME/SIZE/OFFSET", by Google
// Benchmark's options (--benchmark_min_time, _repetitions, _filter, _format,
// _report_aggregates_only); returns the exit status.
int runMethods(int argc, char** argv, const std::vector<Method>& methods, const std::vector<Pair>& pairs,
               const std::vector<Case>& cases);

}  // namespace quendralasvimotek::bench
