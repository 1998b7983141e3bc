// kernel_bench's methods under Google Benchmark.
#include <benchmark/benchmark.h>

#include "kernel_harness.h"

namespace quendralasvimotek::bench {

int runMethods(int argc, char** argv, const std::vector<Method>& methods, const std::vector<Pair>& pairs,
               const std::vector<Case>& cases) {
    for (const auto& m : methods) {
        auto* b = benchmark::RegisterBenchmark(m.name, [kernel = m.kernel](benchmark::State& state) {
            Workload w(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
            for (auto _ : state) w.run(kernel);
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.bytes()));
        });
        for (const Case& c : cases) b->Args({c.size, c.offset});
    }
    for (const auto& p : pairs) {
        auto* paired = benchmark::RegisterBenchmark(p.name, [p](benchmark::State& state) {
            Workload w(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
            std::vector<double> ratios;
            for (auto _ : state) {
                const auto [a, b] = timeTurn(p, w);
                state.SetIterationTime(a);
                ratios.push_back(a / b);
            }
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.bytes()));
            state.counters["ratio"] = median(std::move(ratios));
        });
        paired->UseManualTime();
        for (const Case& c : cases) {
            if (c.size >= kPairedFrom) paired->Args({c.size, c.offset});
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quendralasvimotek::bench
