// Depth: inputs nested far deeper than the compiler allows (it stops near 10,600 groups)
// expand without overflowing the stack, on every path that follows nesting: the walk,
// emit, segment parsing of invisible groups, attribute lists, the look-through of
// invisible groups in attribute values, and the release of deeply nested output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../abi.h"
#include "test_host.h"

namespace splise::test {
namespace {

// SPLISE_TEST_DEPTH lowers it for slow runs (valgrind).
const size_t kDepth = [] {
    const char *env = std::getenv("SPLISE_TEST_DEPTH");
    return env ? std::strtoul(env, nullptr, 10) : 100'000;
}();

std::string repeat(std::string_view unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

// What a deep result looks like, read without recursion.
struct Outline {
    splise_outcome outcome = SPLISE_UNCHANGED;
    size_t depth = 0;               // deepest nesting of output groups
    std::vector<splise_out> leaves; // the records that are not new groups, in order
};

// One engine call over a deep input. The test host keeps the source text of each span,
// which for nested groups grows with the square of the depth; so the input table is
// lexed here and a flat input of as many records makes its span ids exist in the host.
Outline expand_deep(TestHost &host, const std::string &source) {
    Lexed table = lex(source);
    host.start(repeat("a ", table.records.size()));
    splise_input input = table.input();
    splise_result result = host.expand(input);

    Outline o;
    o.outcome = static_cast<splise_outcome>(result.outcome);
    ResultBounds bounds{table.records.size(), 0, UINT32_MAX, SIZE_MAX};
    std::vector<std::string> problems = check_result(result, bounds);
    EXPECT_TRUE(problems.empty()) << problems.front();
    std::vector<uint32_t> open; // children still missing, per open group
    for (size_t i = 0; i < result.count; ++i) {
        const splise_out &r = result.records[i];
        if (!open.empty()) --open.back();
        if (r.kind == SPLISE_OUT_GROUP) {
            open.push_back(r.count);
            o.depth = std::max(o.depth, open.size());
        } else {
            o.leaves.push_back(r);
        }
        while (!open.empty() && open.back() == 0)
            open.pop_back();
    }
    splise_free(&result);
    return o;
}

// Every delimiter, nested deep around an operation: each group is rebuilt.
TEST(Depth, NestedGroupsAroundAnOperation) {
    struct Case {
        const char *open, *close;
    };
    for (Case c : {Case{"(", ")"}, Case{"[", "]"}, Case{"{", "}"}, Case{"\u00AB", "\u00BB"}}) {
        TestHost host;
        Outline o = expand_deep(host, repeat(c.open, kDepth) + "[<a b>]" + repeat(c.close, kDepth));
        EXPECT_EQ(o.outcome, SPLISE_REWRITTEN) << c.open;
        EXPECT_EQ(o.depth, kDepth) << c.open;
        ASSERT_EQ(o.leaves.size(), 1u) << c.open;
        EXPECT_EQ(o.leaves[0].kind, SPLISE_OUT_HOST) << c.open;
        EXPECT_EQ(host.calls(Call::MakeIdent), 1u);
    }
    // The same shape, shallow, shows what the deep one makes.
    TestHost host;
    EXPECT_EQ(host.run("(([<a b>]))").text, "((ab))");
}

TEST(Depth, NestedGroupsUnchanged) {
    for (std::string source : {repeat("(", kDepth) + "a" + repeat(")", kDepth),
                               repeat("[{", kDepth / 2) + "x" + repeat("}]", kDepth / 2),
                               "#[doc = " + repeat("(", kDepth) + repeat(")", kDepth) + "]"}) {
        TestHost host;
        EXPECT_EQ(expand_deep(host, source).outcome, SPLISE_UNCHANGED);
    }
}

// Invisible groups dissolve or unwrap at every level.
TEST(Depth, NestedInvisibleGroups) {
    TestHost host;
    Outline o = expand_deep(host, repeat("\u00AB", kDepth) + "a" + repeat("\u00BB", kDepth));
    EXPECT_EQ(o.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(o.depth, kDepth - 1); // the innermost, one identifier, is unwrapped
    ASSERT_EQ(o.leaves.size(), 1u);
    EXPECT_EQ(o.leaves[0].kind, SPLISE_OUT_INPUT);

    // Before a `::` the outer group dissolves too.
    o = expand_deep(host, repeat("\u00AB", kDepth) + "a" + repeat("\u00BB", kDepth) + "::b");
    EXPECT_EQ(o.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(o.depth, kDepth - 2);
    EXPECT_EQ(o.leaves.size(), 4u);
}

// Pieces inside invisible groups inside an operation are read in place.
TEST(Depth, NestedInvisibleGroupsInsideAnOperation) {
    TestHost host;
    std::string source =
        "[<x " + repeat("\u00AB", kDepth) + "y" + repeat("\u00BB", kDepth) + " z>]";
    Outline o = expand_deep(host, source);
    EXPECT_EQ(o.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(o.depth, 0u);
    ASSERT_EQ(o.leaves.size(), 1u);
    EXPECT_EQ(o.leaves[0].kind, SPLISE_OUT_HOST);
    EXPECT_EQ(host.run("[<x \u00AB\u00ABy\u00BB\u00BB z>]").text, "xyz");

    // An error deep inside is still one compile_error!.
    source = repeat("(", kDepth) + "[<x " + repeat("\u00AB", kDepth) + "y:bogus" +
             repeat("\u00BB", kDepth) + ">]" + repeat(")", kDepth);
    o = expand_deep(host, source);
    EXPECT_EQ(o.outcome, SPLISE_ERROR);
    EXPECT_EQ(o.depth, 1u);
    EXPECT_EQ(host.run("(([<x \u00AB\u00ABy:bogus\u00BB\u00BB>]))").message,
              "unsupported modifier");
}

// `#[a(b(c(... d = "x" "y" ...)))]`: lists nest, and the innermost entry is joined.
TEST(Depth, NestedAttributeLists) {
    TestHost host;
    std::string source =
        "#[a(" + repeat("b(", kDepth) + "d = \"x\" \"y\"" + repeat(")", kDepth) + ")] fn f() {}";
    Outline o = expand_deep(host, source);
    EXPECT_EQ(o.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(o.depth, kDepth + 2);
    EXPECT_EQ(host.calls(Call::StringLiteral), 1u);
    EXPECT_EQ(host.run("#[a(b(b(d = \"x\" \"y\")))]").text, "# [a (b (b (d = \"xy\")))]");

    // An error in the innermost entry leaves every list at once.
    source = "#[a(" + repeat("b(", kDepth) + "d = \"x\" :bogus" + repeat(")", kDepth) + ")]";
    EXPECT_EQ(expand_deep(host, source).outcome, SPLISE_ERROR);
    EXPECT_EQ(host.run("#[a(b(d = \"x\" :bogus))]").message, "unsupported modifier");
}

// Attribute values look through invisible groups of one tree at any depth.
TEST(Depth, StringlikeThroughNestedInvisibleGroups) {
    TestHost host;
    std::string source =
        "#[doc = \"a\" " + repeat("\u00AB", kDepth) + "\"b\"" + repeat("\u00BB", kDepth) + "]";
    Outline o = expand_deep(host, source);
    EXPECT_EQ(o.outcome, SPLISE_REWRITTEN);
    EXPECT_EQ(o.depth, 1u);
    EXPECT_EQ(host.calls(Call::StringLiteral), 1u);
    EXPECT_EQ(host.run("#[doc = \"a\" \u00AB\u00AB\"b\"\u00BB\u00BB]").text, "# [doc = \"ab\"]");
}

} // namespace
} // namespace splise::test
