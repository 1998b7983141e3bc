// kernel_bench's own timer, for the builds that have no Google Benchmark
// (MinGW-w64, i386): the options scripts/bench passes and Google Benchmark's
// CSV columns. The methods of one size take turns, one repetition each, and
// the only aggregate is the median.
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
    bool csv = false;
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
        if (const char* v = value(argv[i], "--benchmark_format")) o.csv = std::strcmp(v, "csv") == 0;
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

}  // namespace

int runMethods(int argc, char** argv, const std::vector<Method>& methods,
               const std::vector<std::int64_t>& sizes) {
    const Options o = parse(argc, argv);
    const std::regex filter(o.filter);
    if (o.csv) {
        std::printf("name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,"
                    "label,error_occurred,error_message\n");
    }
    for (std::int64_t size : sizes) {
        struct Case {
            std::string name;
            Kernel kernel;
            std::int64_t iterations;
            std::vector<double> ns;
        };
        std::vector<Case> cases;
        for (const auto& m : methods) {
            std::string name = std::string(m.name) + "/" + std::to_string(size);
            if (std::regex_search(name, filter)) cases.push_back({name, m.kernel, 0, {}});
        }
        if (cases.empty()) continue;  // no samples made for a size no case runs
        Workload w(static_cast<std::size_t>(size));
        for (auto& c : cases) c.iterations = iterationsFor(c.kernel, w, o.minTime);
        for (int r = 0; r < o.repetitions; ++r) {
            for (auto& c : cases) {
                c.ns.push_back(seconds(c.kernel, w, c.iterations) * 1e9 / static_cast<double>(c.iterations));
            }
        }
        for (auto& c : cases) {
            const auto print = [&](const std::string& row, double ns) {
                const double rate = static_cast<double>(size) * 1e9 / ns;
                if (o.csv) {
                    std::printf("\"%s\",%lld,%g,%g,ns,%g,,,,\n", row.c_str(), static_cast<long long>(c.iterations),
                                ns, ns, rate);
                } else {
                    std::printf("%-28s %14.1f ns %10.3f GB/s\n", row.c_str(), ns, rate / 1e9);
                }
            };
            // Every run in the order it ran, as Google Benchmark does, then the median.
            if (!o.aggregatesOnly) {
                for (double ns : c.ns) print(c.name, ns);
            }
            std::sort(c.ns.begin(), c.ns.end());
            print(c.name + "_median", c.ns[c.ns.size() / 2]);
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace quendralasvimotek::bench
