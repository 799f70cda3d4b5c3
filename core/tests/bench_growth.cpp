// How the engine's cost grows with its input: one splise_expand call over inputs of
// 10k, 100k and 1M tokens of several shapes, through the test host. The cost per token
// should stay flat. Not a test: run it from a release build,
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target bench_growth
//   build/bench_growth [TOKENS...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../abi.h"
#include "test_host.h"

namespace {

using splise::test::TestHost;

struct Shape {
    const char *name;
    std::string (*make)(size_t tokens);
};

std::string repeat(std::string_view unit, size_t unit_tokens, size_t tokens) {
    std::string s;
    for (size_t n = 0; n < tokens; n += unit_tokens)
        s += unit;
    return s;
}

// A deep input: `depth` nested groups around one operation, every group rebuilt.
std::string nested(size_t tokens) {
    size_t depth = tokens / 2;
    return std::string(depth, '(') + "[<a b>]" + std::string(depth, ')');
}

const Shape kShapes[] = {
    {"unchanged items", [](size_t n) { return repeat("fn f(a: b) -> c { x + y; } ", 16, n); }},
    {"operations", [](size_t n) { return repeat("fn [<get_ x>](&self) -> T { self.x } ", 16, n); }},
    {"attributes",
     [](size_t n) { return repeat("#[doc = \"a \" \u00ABx\u00BB \" b\"] struct S; ", 10, n); }},
    {"invisible groups",
     [](size_t n) { return repeat("\u00ABa::b\u00BB::c \u00AB'a\u00BB \u00AB1\u00BB ", 12, n); }},
    {"long operation", [](size_t n) { return "[<" + repeat("a:upper _ ", 4, n) + ">]"; }},
    {"nested groups", nested},
    // One long piece that each of the modifiers after it converts again.
    {"modifiers",
     [](size_t n) { return "[<" + std::string(n, 'a') + repeat(":lower", 2, n) + ">]"; }},
    {"snake modifiers",
     [](size_t n) { return "[<" + std::string(n, 'a') + repeat(":snake", 2, n) + ">]"; }},
};

// The seconds one call takes (the best of a few), and the call's outcome.
double time_call(const std::string &source, int &outcome) {
    TestHost host;
    // The host keeps the source text of every span; a flat input of as many records
    // makes the span ids exist without that text growing with the depth.
    splise::test::Lexed table = splise::test::lex(source);
    host.start(repeat("a ", 1, table.records.size()));
    splise_input input = table.input();
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        auto begin = std::chrono::steady_clock::now();
        splise_result result = host.expand(input);
        auto end = std::chrono::steady_clock::now();
        outcome = result.outcome;
        splise_free(&result);
        best = std::min(best, std::chrono::duration<double>(end - begin).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    // Other sizes may be given as arguments.
    std::vector<size_t> sizes = {10'000, 100'000, 1'000'000};
    if (argc > 1) sizes.clear();
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    static constexpr const char *kOutcomes[] = {"unchanged", "rewritten", "error", "failed"};
    std::printf("%-18s %10s %10s %12s %12s  %s\n", "shape", "tokens", "records", "ms/call",
                "ns/record", "outcome");
    for (const Shape &shape : kShapes) {
        for (size_t tokens : sizes) {
            std::string source = shape.make(tokens);
            size_t records = splise::test::lex(source).records.size();
            int outcome = 0;
            double seconds = time_call(source, outcome);
            std::printf("%-18s %10zu %10zu %12.3f %12.1f  %s\n", shape.name, tokens, records,
                        seconds * 1e3, seconds * 1e9 / static_cast<double>(records),
                        kOutcomes[outcome & 3]);
        }
    }
}
