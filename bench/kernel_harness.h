// What kernel_bench needs of a timer, under our own name: Google Benchmark
// where the build has it (x86-64, kernel_harness_google.cpp), our own timer
// where it has none (MinGW-w64 and i386, kernel_harness.cpp). Both take the
// same options and write the same JSON, so scripts/bench and bench/report.py read
// every build alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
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

// A size and the output's offset from the input (mod 4096) to time it at.
struct Case {
    std::int64_t size;
    std::int64_t offset;
};

// Times each method at each case as "NAME/SIZE/OFFSET", by Google
// Benchmark's options (--benchmark_min_time, _repetitions, _filter, _format,
// _report_aggregates_only); returns the exit status.
int runMethods(int argc, char** argv, const std::vector<Method>& methods, const std::vector<Case>& cases);

}  // namespace quendralasvimotek::bench
