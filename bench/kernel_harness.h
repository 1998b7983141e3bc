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
// stay out. Large buffers from malloc start at the same offset in a page; an
// output 4 KiB-aliased to its input makes glibc's memcpy ten times slower on
// some CPUs, so the output is shifted by 1 KiB.
class Workload {
public:
    explicit Workload(std::size_t len) : input_(randomSamples(len)), output_(len + kOffset, 1) {}

    std::size_t bytes() const noexcept { return input_.size(); }

    // The barrier keeps the compiler from dropping or merging the calls.
    void run(Kernel kernel) noexcept {
        Sample* out = output_.data() + kOffset;
        kernel(input_.data(), static_cast<Length>(input_.size()), out);
        asm volatile("" : : "r"(out) : "memory");
    }

private:
    static constexpr std::size_t kOffset = 1024;
    const std::vector<Sample>& input_;
    std::vector<Sample> output_;
};

// Times each method at each size as "NAME/SIZE", by Google Benchmark's
// options (--benchmark_min_time, _repetitions, _filter, _format,
// _report_aggregates_only); returns the exit status.
int runMethods(int argc, char** argv, const std::vector<Method>& methods,
               const std::vector<std::int64_t>& sizes);

}  // namespace quendralasvimotek::bench
