// Micro-benchmarks of splise_expand alone, over the C++ test host: trees per second for a
// body with nothing to rewrite and for one full of joins. Built and run by benches/run.py.
//
// Each benchmark lexes its body once; the timed loop is one splise_expand and splise_free.
// The host calls of the join-heavy body (making identifiers and literals) are answered by
// the test host, which lexes every made token: that cost is counted too, so the join-heavy
// figure is a lower bound on the engine's own speed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/test_host.h" // under core/ of the checkout measured (-I)

namespace {

using splise::test::TestHost;

std::string pass_through_body(int fns) {
    std::string s;
    for (int i = 0; i < fns; ++i) {
        std::string n = std::to_string(i);
        s += "pub fn f" + n + "(a: u32, b: &[u32]) -> u32 { let mut acc = (a + 1) * 3; ";
        s += "for (k, v) in b.iter().enumerate() { if k % 2 == 0 { acc = acc.wrapping_add(*v); } ";
        s +=
            "else { acc ^= v << 1; } } match acc { 0 => 1, n if n > 10 => { n - [1u32, 2, 3][0] } ";
        s += "_ => acc } }\n";
    }
    return s;
}

std::string join_heavy_body(int calls) {
    std::string s;
    for (int i = 0; i < calls; ++i) {
        std::string n = "«speed_" + std::to_string(i) + "»";
        s += "pub struct [<" + n + ":camel Builder>] { pub value: u32 } ";
        s += "pub const [<" + n + ":upper _MAX>]: u32 = 7; ";
        s += "impl [<" + n + ":camel Builder>] { ";
        s += "#[doc = \"Returns the \" " + n + " \" field, at most \" [<" + n +
             ":upper _MAX>] \".\"] ";
        s +=
            "pub fn [<get_ " + n + ">](&self) -> u32 { self.value.min([<" + n + ":upper _MAX>]) } ";
        s += "pub fn [<set_ " + n + ">](&mut self, v: u32) { self.value = v; } }\n";
    }
    return s;
}

void run(benchmark::State &state, const std::string &body) {
    // A fresh host every so often keeps the host tokens made by the calls from piling up.
    constexpr int kCallsPerHost = 64;
    std::unique_ptr<TestHost> host;
    const splise_input *input = nullptr;
    int calls = 0;
    for (auto _ : state) {
        if (calls++ % kCallsPerHost == 0) {
            state.PauseTiming();
            host = std::make_unique<TestHost>();
            input = &host->start(body);
            state.ResumeTiming();
        }
        splise_result result = host->expand(*input);
        benchmark::DoNotOptimize(result.count);
        splise_free(&result);
    }
    state.counters["trees"] = static_cast<double>(input->count);
    state.counters["trees/s"] = benchmark::Counter(static_cast<double>(input->count) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_PassThrough(benchmark::State &state) {
    run(state, pass_through_body(static_cast<int>(state.range(0))));
}

void BM_JoinHeavy(benchmark::State &state) {
    run(state, join_heavy_body(static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(BM_PassThrough)->Arg(10)->Arg(1000);
BENCHMARK(BM_JoinHeavy)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
