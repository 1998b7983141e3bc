// kernel_bench's own timer, for the builds that have no Google Benchmark
// (MinGW-w64, i386): the options scripts/bench passes and the fields of
// Google Benchmark's JSON that bench/report.py reads. The methods of one size
// take turns, one repetition each, and the only aggregate is the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "kernel_harness.h"

namespace quendralasvimotek::bench {
namespace {

struct Options {
    double minTime = 0.5;  // seconds; "0.1s" reads as 0.1 too
    int repetitions = 1;
    bool json = false;
    bool aggregatesOnly = true;
    std::string filter = ".";
};

const char* value(const char* arg, const char* flag) {
    const std::size_t n = std::strlen(flag);
    return std::strncmp(arg, flag, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (const char* v = value(argv[i], "--benchmark_min_time")) o.minTime = std::atof(v);
        if (const char* v = value(argv[i], "--benchmark_repetitions")) o.repetitions = std::max(1, std::atoi(v));
        if (const char* v = value(argv[i], "--benchmark_format")) o.json = std::strcmp(v, "json") == 0;
        if (const char* v = value(argv[i], "--benchmark_filter")) o.filter = v;
        if (const char* v = value(argv[i], "--benchmark_report_aggregates_only")) {
            o.aggregatesOnly = std::strcmp(v, "true") == 0;
        }
    }
    return o;
}

double seconds(Kernel kernel, Workload& w, std::int64_t iterations) {
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) w.run(kernel);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// As many calls as take the minimum time, found as Google Benchmark does.
std::int64_t iterationsFor(Kernel kernel, Workload& w, double minTime) {
    std::int64_t n = 1;
    for (;;) {
        const double s = seconds(kernel, w, n);
        if (s >= minTime || n >= (std::int64_t{1} << 40)) return n;
        const double grow = s > 0 ? std::min(1.4 * minTime / s, 10.0) : 10.0;
        n = static_cast<std::int64_t>(static_cast<double>(n) * grow) + 1;
    }
}

// One repetition of a pair: A's ns per call over the turns, and the median of
// the turns' ratios.
std::pair<double, double> timePair(const Pair& p, Workload& w, std::int64_t turns) {
    double a = 0;
    std::vector<double> ratios;
    for (std::int64_t i = 0; i < turns; ++i) {
        const auto [ta, tb] = timeTurn(p, w);
        a += ta;
        ratios.push_back(ta / tb);
    }
    return {a * 1e9 / static_cast<double>(turns), median(std::move(ratios))};
}

}  // namespace

int runMethods(int argc, char** argv, const std::vector<Method>& methods, const std::vector<Pair>& pairs,
               const std::vector<Case>& timed) {
    const Options o = parse(argc, argv);
    const std::regex filter(o.filter);
    // JSON as Google Benchmark writes it: the context, then one object per
    // run or aggregate, each as it is measured.
    const char* separator = "";
    if (o.json) {
        std::printf("{\n  \"context\": {\n    \"executable\": \"kernel_bench\",\n"
                    "    \"timer\": \"bench/kernel_harness.cpp\"\n  },\n  \"benchmarks\": [");
    }
    for (const Case& t : timed) {
        const std::int64_t size = t.size;
        // A method, or with pair set a pair: ns[r] is A's time, ratios[r] the turns' median.
        struct Timing {
            std::string name;
            Kernel kernel;
            const Pair* pair;
            std::int64_t iterations;
            std::vector<double> ns;
            std::vector<double> ratios;
        };
        std::vector<Timing> cases;
        const auto nameOf = [&](const char* name) {
            return std::string(name) + "/" + std::to_string(size) + "/" + std::to_string(t.offset);
        };
        for (const auto& m : methods) {
            std::string name = nameOf(m.name);
            if (std::regex_search(name, filter)) cases.push_back({name, m.kernel, nullptr, 0, {}, {}});
        }
        for (const auto& p : pairs) {
            std::string name = nameOf(p.name);
            if (size >= kPairedFrom && std::regex_search(name, filter)) cases.push_back({name, p.a, &p, 0, {}, {}});
        }
        if (cases.empty()) continue;  // no samples made for a size no case runs
        Workload w(static_cast<std::size_t>(size), static_cast<std::size_t>(t.offset));
        // A pair's turns run each twice: a quarter of the time for A's calls.
        for (auto& c : cases) c.iterations = iterationsFor(c.kernel, w, c.pair ? o.minTime / 4 : o.minTime);
        for (int r = 0; r < o.repetitions; ++r) {
            for (auto& c : cases) {
                if (c.pair) {
                    const auto [ns, ratio] = timePair(*c.pair, w, c.iterations);
                    c.ns.push_back(ns);
                    c.ratios.push_back(ratio);
                } else {
                    c.ns.push_back(seconds(c.kernel, w, c.iterations) * 1e9 / static_cast<double>(c.iterations));
                }
            }
        }
        for (auto& c : cases) {
            // repetition < 0: the median.
            const auto print = [&](int repetition, double ns, double ratio) {
                const double rate = static_cast<double>(size) * 1e9 / ns;
                const std::string row = repetition < 0 ? c.name + "_median" : c.name;
                if (!o.json) {
                    std::printf("%-28s %14.1f ns %10.3f GB/s", row.c_str(), ns, rate / 1e9);
                    if (c.pair) std::printf(" ratio=%.4f", ratio);
                    std::printf("\n");
                    return;
                }
                std::printf("%s\n    {\n      \"name\": \"%s\",\n      \"run_name\": \"%s\",\n", separator,
                            row.c_str(), c.name.c_str());
                if (repetition < 0) {
                    std::printf("      \"run_type\": \"aggregate\",\n      \"aggregate_name\": \"median\",\n");
                } else {
                    std::printf("      \"run_type\": \"iteration\",\n      \"repetition_index\": %d,\n", repetition);
                }
                if (c.pair) std::printf("      \"ratio\": %.17g,\n", ratio);
                std::printf("      \"repetitions\": %d,\n      \"threads\": 1,\n      \"iterations\": %lld,\n"
                            "      \"real_time\": %.17g,\n      \"cpu_time\": %.17g,\n      \"time_unit\": \"ns\",\n"
                            "      \"bytes_per_second\": %.17g\n    }",
                            o.repetitions, static_cast<long long>(c.iterations), ns, ns, rate);
                separator = ",";
            };
            // Every run in the order it ran, as Google Benchmark does, then the median.
            if (!o.aggregatesOnly) {
                for (std::size_t r = 0; r < c.ns.size(); ++r) {
                    print(static_cast<int>(r), c.ns[r], c.pair ? c.ratios[r] : 0);
                }
            }
            print(-1, median(c.ns), median(c.ratios));
            std::fflush(stdout);
        }
    }
    if (o.json) std::printf("\n  ]\n}\n");
    return 0;
}

}  // namespace quendralasvimotek::bench
