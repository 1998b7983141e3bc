// A stand-in for the part of Google Benchmark that kernel_bench uses, for
// targets that have no build of it (MinGW-w64, i386). Same command-line
// options (min time, repetitions, filter, format, aggregates only) and CSV
// columns as the real one, so the results read the same way; the only
// aggregate is the median, and the methods of one size take turns.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

// Runs registered callables and prints their time per iteration. Registration appends a name, a
// callable and its sizes to one static list, and Initialize fills one static set of options; both
// must happen before RunSpecifiedBenchmarks, which reads them. For each size it hands the callable
// a State holding the iteration count, and the callable's range-for over that State is what gets
// timed: begin() starts the clock and the comparison that ends the loop stops it.
class State {
public:
    State(std::int64_t range, std::int64_t iterations) : range_(range), iterations_(iterations) {}

    std::int64_t range(int) const { return range_; }
    std::int64_t iterations() const { return iterations_; }
    void SetBytesProcessed(std::int64_t bytes) { bytes_ = bytes; }
    double seconds() const { return seconds_; }

    // Marked unused, so "for (auto _ : state)" draws no warning.
    struct __attribute__((unused)) Value {};
    class Iterator {
    public:
        Iterator(State* state, std::int64_t left) : state_(state), left_(left) {}
        Value operator*() const { return {}; }
        Iterator& operator++() {
            --left_;
            return *this;
        }
        // Goes by the count left and ignores the end iterator. The failing check stops the clock,
        // so the loop must run out by itself: after a break, seconds() would still be 0.
        bool operator!=(const Iterator&) {
            if (left_ > 0) return true;
            state_->stop();
            return false;
        }

    private:
        State* state_;
        std::int64_t left_;
    };
    Iterator begin() {
        start_ = std::chrono::steady_clock::now();
        return {this, iterations_};
    }
    Iterator end() { return {this, 0}; }

private:
    void stop() {
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    std::int64_t range_;
    std::int64_t iterations_;
    std::int64_t bytes_ = 0;
    double seconds_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// The empty asm claims to read the value and touch memory, so the compiler must really compute the
// value and finish pending stores.
template <class T>
inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

namespace internal {

struct Benchmark {
    std::string name;
    std::function<void(State&)> run;
    std::int64_t multiplier = 8;
    std::vector<std::int64_t> sizes;

    // Call before Range, which uses the multiplier at once.
    Benchmark* RangeMultiplier(int m) {
        multiplier = m;
        return this;
    }
    // Steps up from lo and always ends with hi itself: 64 to 1000 by 8 gives 64, 512, 1000. lo
    // must be positive and the multiplier above 1, or the loop never reaches hi.
    Benchmark* Range(std::int64_t lo, std::int64_t hi) {
        sizes.clear();
        for (std::int64_t s = lo; s < hi; s *= multiplier) sizes.push_back(s);
        sizes.push_back(hi);
        return this;
    }
};

struct Options {
    double minTime = 0.5;
    int repetitions = 1;
    bool csv = false;
    bool aggregatesOnly = true;
    std::string filter = ".";
};

inline std::vector<Benchmark>& registry() {
    static std::vector<Benchmark> all;
    return all;
}

inline Options& options() {
    static Options o;
    return o;
}

// The text after "flag=", or null if arg is another option; requiring the '=' keeps a longer
// option with the same beginning from matching.
inline const char* value(const char* arg, const char* flag) {
    const std::size_t n = std::strlen(flag);
    return std::strncmp(arg, flag, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

}  // namespace internal

template <class F, class... Args>
internal::Benchmark* RegisterBenchmark(const char* name, F fn, Args... args) {
    internal::registry().push_back({name, [=](State& s) { fn(s, args...); }, 8, {}});
    // Points into the vector, so it holds only until the next registration, which may move the
    // elements; set the sizes first.
    return &internal::registry().back();
}

inline void Initialize(int* argc, char** argv) {
    auto& o = internal::options();
    for (int i = 1; i < *argc; ++i) {
        if (const char* v = internal::value(argv[i], "--benchmark_min_time")) o.minTime = std::atof(v);
        if (const char* v = internal::value(argv[i], "--benchmark_repetitions")) o.repetitions = std::atoi(v);
        if (const char* v = internal::value(argv[i], "--benchmark_format")) o.csv = std::strcmp(v, "csv") == 0;
        if (const char* v = internal::value(argv[i], "--benchmark_filter")) o.filter = v;
        if (const char* v = internal::value(argv[i], "--benchmark_report_aggregates_only")) {
            o.aggregatesOnly = std::strcmp(v, "true") == 0;
        }
    }
}

inline void RunSpecifiedBenchmarks() {
    const auto& o = internal::options();
    auto& all = internal::registry();
    const std::regex filter(o.filter);
    // The pattern may match anywhere in "name/size", so it can pick methods, sizes or both.
    const auto selected = [&](const internal::Benchmark& b, std::int64_t size) {
        return std::find(b.sizes.begin(), b.sizes.end(), size) != b.sizes.end() &&
               std::regex_search(b.name + "/" + std::to_string(size), filter);
    };
    // One ascending list without duplicates, so the methods sharing a size are run together.
    std::vector<std::int64_t> sizes;
    for (const auto& b : all) sizes.insert(sizes.end(), b.sizes.begin(), b.sizes.end());
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (o.csv) {
        std::printf("name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,"
                    "label,error_occurred,error_message\n");
    }
    for (std::int64_t size : sizes) {
        std::vector<std::pair<internal::Benchmark*, std::int64_t>> cases;
        for (auto& b : all) {
            if (!selected(b, size)) continue;
            std::int64_t iterations = 1;
            for (;;) {
                State s(size, iterations);
                b.run(s);
                // The cap of 2^40 iterations ends the search even if the clock never shows enough
                // time.
                if (s.seconds() >= o.minTime || iterations >= (std::int64_t{1} << 40)) break;
                // Aims 40% past the minimum time but grows at most tenfold, as short runs predict
                // poorly; the added 1 guarantees progress. A very fast method goes 1, 11, 111.
                const double grow = s.seconds() > 0 ? 1.4 * o.minTime / s.seconds() : 10;
                iterations = static_cast<std::int64_t>(static_cast<double>(iterations) * std::min(grow, 10.0)) + 1;
            }
            cases.emplace_back(&b, iterations);
        }
        std::vector<std::vector<double>> ns(cases.size());
        // Repetitions outside, methods inside: a slow spell of the machine then falls on several
        // methods and not on one alone.
        for (int r = 0; r < o.repetitions; ++r) {
            for (std::size_t c = 0; c < cases.size(); ++c) {
                State s(size, cases[c].second);
                cases[c].first->run(s);
                ns[c].push_back(s.seconds() * 1e9 / static_cast<double>(cases[c].second));
            }
        }
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const std::string name = cases[c].first->name + "/" + std::to_string(size);
            const auto print = [&](const std::string& row, double time) {
                // Takes size as the bytes handled per iteration: 64 bytes in 2 ns print as 32
                // GB/s.
                const double rate = static_cast<double>(size) * 1e9 / time;
                if (o.csv) {
                    // Only wall time is measured, so it fills both time columns; the last four
                    // columns stay empty.
                    std::printf("\"%s\",%lld,%g,%g,ns,%g,,,,\n", row.c_str(),
                                static_cast<long long>(cases[c].second), time, time, rate);
                } else {
                    std::printf("%-28s %14.1f ns %10.3f GB/s\n", row.c_str(), time, rate / 1e9);
                }
            };
            // Every run in the order it ran, as Google Benchmark does, then the median.
            if (!o.aggregatesOnly) {
                for (double run : ns[c]) print(name, run);
            }
            // Sorting loses the run order, so it must follow the printing of single runs. With an
            // even count the upper middle is taken: of 4 runs, the third smallest.
            std::sort(ns[c].begin(), ns[c].end());
            print(name + "_median", ns[c][ns[c].size() / 2]);
            std::fflush(stdout);
        }
    }
}

inline void Shutdown() {}

}  // namespace benchmark
