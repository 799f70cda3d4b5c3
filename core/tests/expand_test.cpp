// The walk, the recognisers, bracket parsing, token construction and error output,
// driven through the whole engine by the test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../entry.h"
#include "../expand.h"
#include "../messages.h"
#include "test_host.h"

namespace splise {
namespace {

using test::Expansion;
using test::TestHost;

struct Case {
    const char *input;
    const char *output;
};

// Each input is rewritten to its output, each by a fresh host, with the variable
// `env_name` set to `env_value` when given.
template <size_t N>
void expect_rewritten(const Case (&cases)[N], const char *env_name = nullptr,
                      const char *env_value = nullptr) {
    for (const Case &c : cases) {
        TestHost h;
        if (env_name) h.env[env_name] = env_value;
        Expansion e = h.run(c.input);
        EXPECT_EQ(e.outcome, SPLISE_REWRITTEN) << c.input << ": " << e.message;
        EXPECT_EQ(e.text, c.output) << c.input;
    }
}

// ---- The walk ----

TEST(Walk, InputWithNothingToRewriteComesBackItself) {
    for (const char *input : {
             "",
             "fn f(a: u8) -> u8 { a + 1 }",
             "[<>] [< >] (<a b>) {<a b>}",    // no operations
             "# x [a] #(a)",                  // no attribute brackets
             "«x + 1» «y z» :`z «a b» «c d»", // invisible groups next to no `::`
             ": :«a b»",                      // an Alone `:` makes no `::`
             "#[doc = \"a\"] #![derive(Debug)]",
         }) {
        TestHost h;
        EXPECT_EQ(h.run(input).outcome, SPLISE_UNCHANGED) << input;
        // A walk of every group writes each top-level tree back as it came, in order,
        // and finds nothing modified.
        TestHost walked;
        const splise_input &in = walked.start(input);
        Workspace work;
        Invocation host(in, walked.host(), work.out, work.made);
        Buffer<uint32_t> counts;
        Scan everything(in, counts, true);
        bool modified = true;
        Error error;
        ASSERT_TRUE(expand(host, everything, work, modified, error)) << input;
        EXPECT_FALSE(modified) << input;
        const std::vector<test::Tree> trees = test::trees_of(in);
        ASSERT_EQ(work.out.size(), trees.size()) << input;
        for (size_t i = 0; i < trees.size(); ++i) {
            EXPECT_EQ(work.out[i].kind, SPLISE_OUT_INPUT) << input << " tree " << i;
            EXPECT_EQ(work.out[i].index, trees[i].index) << input << " tree " << i;
        }
    }
}

TEST(Walk, RewritesAndRebuilds) {
    const Case cases[] = {
        {"fn [<get_ x>]() {}", "fn get_x () {}"},
        {"fn f() { let [<a b>] = 1; }", "fn f () {let ab = 1 ;}"},
        {"#[<a b>]", "# ab"}, // an operation before the attribute test
        // Single interpolation groups are unwrapped, each tree keeping its spacing.
        {"«a::b» «'a» «1» «\"s\"»", "a :: b 'a 1 \"s\""},
        // Other invisible groups dissolve next to `::` only.
        {"«x + 1»::y", "x + 1 :: y"},
        {"a::«x + 1»", "a :: x + 1"},
        {"«x + 1» «y + 2»", "«x + 1» «y + 2»"},
        {"f(«x + 1»::y)", "f (x + 1 :: y)"},
        // `:::`: the third `:` starts no new `::` when Alone.
        {"a:::«x + 1»", "a ::: «x + 1»"},
        // Inside an attribute's bracket single interpolation groups stay whole.
        {"#[a = «b»] «c»", "# [a = «b»] c"},
        {"#[a = «b»::c]", "# [a = b :: c]"},
    };
    for (const Case &c : cases) {
        TestHost h;
        Expansion e = h.run(c.input);
        EXPECT_EQ(e.text, c.output) << c.input;
    }
}

TEST(Walk, KeepsSpansOfWhatItCopiesAndOfRebuiltGroups) {
    TestHost h;
    Expansion e = h.run("f({[<a b>]} (c))");
    ASSERT_EQ(e.outcome, SPLISE_REWRITTEN);
    const test::Tree &call = e.trees.at(1);
    EXPECT_EQ(h.source_of(e.trees.at(0).span), "f");
    // The rebuilt groups keep their own spans; the unchanged one is the input group itself.
    EXPECT_EQ(h.source_of(call.span), "({[<a b>]} (c))");
    EXPECT_EQ(call.origin, SPLISE_OUT_GROUP);
    EXPECT_EQ(h.source_of(call.children.at(0).span), "{[<a b>]}");
    EXPECT_EQ(call.children.at(1).origin, SPLISE_OUT_INPUT);
    // The identifier carries the operation's span.
    EXPECT_EQ(h.source_of(call.children.at(0).children.at(0).span), "[<a b>]");
}

TEST(Walk, FirstErrorReplacesTheWholeOutput) {
    TestHost h;
    Expansion e = h.run("mod m { fn f() { if x { [<a:nope>] } } } [<b 1.5>]");
    ASSERT_EQ(e.outcome, SPLISE_ERROR);
    EXPECT_EQ(e.message, "unsupported modifier");
    EXPECT_EQ(e.begin, ":");
    EXPECT_EQ(e.end, "nope");
    EXPECT_EQ(e.text, "compile_error ! {\"unsupported modifier\"}");
}

// ---- Errors ----

TEST(CompileError, MessageAndSpans) {
    TestHost h;
    Expansion e = h.run("[<x \"a\\\"b\">]");
    ASSERT_EQ(e.outcome, SPLISE_ERROR);
    EXPECT_EQ(e.message, "unsupported literal");
    EXPECT_EQ(e.begin, "\"a\\\"b\"");
    EXPECT_EQ(e.end, "\"a\\\"b\"");
    // A literal piece with an escaped quote or a backslash is refused.
    Expansion q = h.run("[<a \"b\\\"\" >]");
    EXPECT_EQ(q.message, "unsupported literal");
    Expansion id = h.run("[<a \"b\\\\\">]");
    EXPECT_EQ(id.message, "unsupported literal");

    // A message with quotes and backslashes stays one string literal, escaped.
    TestHost v;
    v.env["V"] = "a\\b\"c";
    Expansion quoted = v.run("[<env!(\"V\")>]");
    ASSERT_EQ(quoted.outcome, SPLISE_ERROR);
    EXPECT_EQ(quoted.message, "`\"a\\\\b\\\"c\"` is not a valid identifier");
    ASSERT_EQ(quoted.trees.size(), 3u);
    const test::Tree &body = quoted.trees[2];
    ASSERT_EQ(body.children.size(), 1u);
    EXPECT_EQ(body.children[0].kind, SPLISE_LITERAL);
    EXPECT_EQ(body.children[0].text, test::quote_string(quoted.message));
}

TEST(CompileError, HostRefusalsBecomeFailuresAtTheCallSite) {
    TestHost h;
    h.refuse_all(test::Call::StringLiteral);
    Expansion e = h.run("[<a:nope>]");
    EXPECT_EQ(e.outcome, SPLISE_FAILED);
    EXPECT_EQ(e.message, msg::kHostRefused);
    EXPECT_TRUE(e.trees.empty());
}

// ---- Detection ----

TEST(Detection, SpliseOperation) {
    TestHost h;
    auto op = [&](const char *contents) {
        const splise_input &in = h.start(std::string("[") + contents + "]");
        Records out;
        Tokens made;
        return is_splise_operation(Invocation(in, h.host(), out, made), 0);
    };
    for (const char *yes : {"< a >", "< a b c >", "< < a >", "< ( x > y ) >"})
        EXPECT_TRUE(op(yes)) << yes;
    for (const char *no : {"", "<", "< a", "< >", "< a > b", "< a > >", "a < b >"})
        EXPECT_FALSE(op(no)) << no;
}

TEST(Detection, SingleInterpolationGroup) {
    TestHost h;
    auto single = [&](const char *contents) {
        const splise_input &in = h.start(std::string("«") + contents + "»");
        Records out;
        Tokens made;
        return is_single_interpolation_group(Invocation(in, h.host(), out, made), 0);
    };
    for (const char *yes : {"foo", "foo::bar::baz", "\"s\"", "1", "'a"})
        EXPECT_TRUE(single(yes)) << yes;
    for (const char *no :
         {"", "::foo", "foo::", "foo: :bar", "\\'", "-1", "a b", "1 2", "'a b", "(a)", "«a»"})
        EXPECT_FALSE(single(no)) << no;
}

// ---- Bracket parsing and token construction ----

TEST(Operation, JoinedTokens) {
    const Case cases[] = {
        {"[< a \"b\" 'c' 1 >]", "abc1"}, {"[< \"foo-bar\" >]", "foo_bar"},
        {"[< x '-' >]", "x_"},           {"[< r\"abc\" >]", "abc"},
        {"[< x \"\" >]", "x"},           {"[< '\\u{41}' >]", "A"},
        {"[< Foo r#type >]", "Footype"}, {"[< 'a b >]", "'ab"},
        {"[< 1 u8 >]", "1u8"},           {"[< 0x1F >]", "0x1F"},
        {"[< 1 e3 >]", "1e3"},           {"[< 1 \\_ 000 >]", "1_000"},
    };
    expect_rewritten(cases);
}

// A result marked `:raw` that is a keyword of any edition becomes a raw identifier;
// any other name is made as if unmarked. Which names are keywords is checked against
// the compiler of every edition in src/literal_check.rs; here, one of each kind goes
// through the whole engine.
TEST(Operation, RawMarkMakesKeywordsRaw) {
    const Case cases[] = {
        {"[<fn:raw>]", "r#fn"},             // strict in every edition
        {"[<async:raw>]", "r#async"},       // strict from 2018
        {"[<abstract:raw>]", "r#abstract"}, // reserved
        {"[<try:raw>]", "r#try"},           // reserved from 2018
        {"[<gen:raw>]", "r#gen"},           // reserved from 2024
        {"[<Type:lower:raw>]", "r#type"},
        {"[<Name:lower:raw>]", "name"},
        {"[<r#loop:raw>]", "r#loop"},
        {"[<Loop:raw:lower>]", "r#loop"},
        {"[<ty pe:raw>]", "r#type"},
        {"[<type:raw:raw>]", "r#type"},
        {"[<get_ type:raw>]", "get_type"},
        // Weak keywords and near misses stay plain.
        {"[<union:raw>]", "union"},
        {"[<macro_rules:raw>]", "macro_rules"},
        {"[<raw:raw>]", "raw"},
        {"[<safe:raw>]", "safe"},
        {"[<Type:raw>]", "Type"},
        {"[<types:raw>]", "types"},
        {"[<\"ty\" \"pé\":raw>]", "typé"},
    };
    expect_rewritten(cases);
}

TEST(Operation, LifetimeAndIdentifierCarryTheOperationSpan) {
    TestHost h;
    Expansion e = h.run("[<'a b>]");
    ASSERT_EQ(e.trees.size(), 2u);
    EXPECT_EQ(e.trees[0].spacing, SPLISE_JOINT);
    EXPECT_EQ(h.source_of(e.trees[0].span), "[<'a b>]");
    EXPECT_EQ(h.source_of(e.trees[1].span), "[<'a b>]");
    // A literal keeps the span the host gave it.
    Expansion lit = h.run("[<1 u8>]");
    EXPECT_NE(h.source_of(lit.trees.at(0).span), "[<1 u8>]");
    Expansion raw = h.run("[<type:raw>]");
    ASSERT_EQ(raw.trees.size(), 1u);
    EXPECT_TRUE(raw.trees[0].raw);
    EXPECT_EQ(h.source_of(raw.trees[0].span), "[<type:raw>]");
}

struct ErrorCase {
    const char *input;
    const char *message;
    const char *begin; // the source text of the error's first span
    const char *end;   // and of its last, when it differs
};

// Each input fails with its message, on the source from `begin` to `end`.
template <size_t N> void expect_errors(const ErrorCase (&cases)[N]) {
    for (const ErrorCase &c : cases) {
        TestHost h;
        Expansion e = h.run(c.input);
        EXPECT_EQ(e.outcome, SPLISE_ERROR) << c.input;
        EXPECT_EQ(e.message, c.message) << c.input;
        EXPECT_EQ(e.begin, c.begin) << c.input;
        EXPECT_EQ(e.end, c.end ? c.end : c.begin) << c.input;
    }
}

TEST(Operation, Errors) {
    const ErrorCase cases[] = {
        {"[<x 1.5 \"y.z\">]", "unsupported literal", "1.5", nullptr},
        {"[<\"a.b\">]", "unsupported literal", "\"a.b\"", nullptr},
        {"[<\"a+b\">]", "unsupported literal", "\"a+b\"", nullptr},
        {"[<\"a#b\">]", "unsupported literal", "\"a#b\"", nullptr},
        {"[<'\\n'>]", "unsupported literal", "'\\n'", nullptr},
        {"[<r#\"x\"#>]", "unsupported literal", "r#\"x\"#", nullptr},
        {"[<b'a'>]", "unsupported literal", "b'a'", nullptr},
        {"[<b\"a\">]", "unsupported literal", "b\"a\"", nullptr},
        {"[<br\"a\">]", "unsupported literal", "br\"a\"", nullptr},
        {"[<\"\\u{41}\">]", "unsupported literal", "\"\\u{41}\"", nullptr},
        {"[<'\\u{1_F600}'>]", "unsupported literal", "'\\u{1_F600}'", nullptr},
        // A suffix whose last character would be cut in two.
        {"[<x \"a\"é>]", "unsupported literal", "\"a\"é", nullptr},
        // The rewrite runs after the whole operation was read.
        {"[< 1.5 , >]", "unexpected punct", ",", nullptr},
        {"[<a \"b c\">]", "`\"ab c\"` is not a valid identifier", "[<a \"b c\">]", nullptr},
        {"[<1 \"x y\">]", "`\"1x y\"` is not a valid literal", "[<1 \"x y\">]", nullptr},
        {"[<\"\">]", "`\"\"` is not a valid identifier", "[<\"\">]", nullptr},
        {"[<\\'>]", "`\"\"` is not a valid identifier", "[<\\'>]", nullptr},
        // A decoded character is not turned into `_`.
        {"[<x '\\u{2d}' y>]", "`\"x-y\"` is not a valid identifier", "[<x '\\u{2d}' y>]", nullptr},
        {"[<\\' 1>]", "`\"1\"` is not a valid identifier", "[<\\' 1>]", nullptr},
        {"[<a \"\\\"b\">]", "unsupported literal", "\"\\\"b\"", nullptr},
        // A raw result must be a name a raw identifier can have.
        {"[<self:raw>]", "`\"self\"` cannot be a raw identifier", "[<self:raw>]", nullptr},
        {"[<Self:raw>]", "`\"Self\"` cannot be a raw identifier", "[<Self:raw>]", nullptr},
        {"[<su per:raw>]", "`\"super\"` cannot be a raw identifier", "[<su per:raw>]", nullptr},
        {"[<crate:raw>]", "`\"crate\"` cannot be a raw identifier", "[<crate:raw>]", nullptr},
        {"[<_:raw>]", "`\"_\"` cannot be a raw identifier", "[<_:raw>]", nullptr},
        {"[<'a x:raw>]", "`\"'ax\"` cannot be a raw identifier", "[<'a x:raw>]", nullptr},
        {"[<x \\' type:raw>]", "`\"'xtype\"` cannot be a raw identifier", "[<x \\' type:raw>]",
         nullptr},
        {"[<1 x:raw>]", "`\"1x\"` cannot be a raw identifier", "[<1 x:raw>]", nullptr},
        {"[<a \"b c\":raw>]", "`\"ab c\"` is not a valid identifier", "[<a \"b c\":raw>]", nullptr},
        {"[<\"\":raw>]", "`\"\"` is not a valid identifier", "[<\"\":raw>]", nullptr},
    };
    expect_errors(cases);
}

// A `::` among the pieces makes the result a path: each segment joined on its own.
TEST(Operation, Paths) {
    const Case cases[] = {
        {"[<a :: b>]", "a :: b"},
        {"[<«m::Point» Builder>]", "m :: PointBuilder"},
        {"[<get_ «a::b»>]", "get_a :: b"},
        {"[<«Point» _Builder>]", "Point_Builder"},
        {"[<«crate::model::Point»:snake _new>]", "crate :: model :: point_new"},
        {"[<::std::io:: Error Kind>]", ":: std :: io :: ErrorKind"},
        {"[<«::a::b» c>]", ":: a :: bc"},
        {"[<m _impl :: f _x>]", "m_impl :: f_x"},
        {"[<m :: type:raw>]", "m :: r#type"},
        {"[<m :: r#type>]", "m :: r#type"},
        {"[<a::b:upper>]", "a :: B"},
        {"[<a :: \"b-c\" env!(\"V\")>]", "a :: b_cv"},
    };
    expect_rewritten(cases, "V", "v");
}

TEST(Operation, PathSegmentsKeptOrJoined) {
    TestHost h;
    Expansion e = h.run("[<«m::Point» Builder>]");
    ASSERT_EQ(e.trees.size(), 4u) << e.text;
    // `m` alone is kept as it came; the `::` and the joined segment have the operation span.
    EXPECT_EQ(e.trees[0].origin, SPLISE_OUT_INPUT);
    EXPECT_EQ(h.source_of(e.trees[0].span), "m");
    EXPECT_EQ(e.trees[1].spacing, SPLISE_JOINT);
    EXPECT_EQ(e.trees[2].spacing, SPLISE_ALONE);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(h.source_of(e.trees[i].span), "[<«m::Point» Builder>]") << i;
    // A raw identifier alone stays raw with its own span.
    Expansion raw = h.run("[<a :: r#type>]");
    ASSERT_EQ(raw.trees.size(), 4u);
    EXPECT_TRUE(raw.trees[3].raw);
    EXPECT_EQ(h.source_of(raw.trees[3].span), "r#type");
}

TEST(Operation, PathErrors) {
    const ErrorCase cases[] = {
        {"[<a :: :: b>]", "a path segment cannot be empty", ":", nullptr},
        {"[<a ::>]", "a path segment cannot be empty", ":", nullptr},
        {"[<::>]", "a path segment cannot be empty", ":", nullptr},
        {"[<'a :: b>]", "a lifetime cannot be a path", "[<'a :: b>]", nullptr},
        {"[<a :: \\' b>]", "a lifetime cannot be a path", "[<a :: \\' b>]", nullptr},
        {"[<«Vec<u8>» Builder>]", "unexpected punct", "<", nullptr},
        {"[< x: :y >]", "expected identifier after `:`", ":", nullptr},
        {"[<a :: 1>]", "`\"1\"` is not a valid identifier", "[<a :: 1>]", nullptr},
        {"[<a :: b c:raw :: self:raw>]", "`\"self\"` cannot be a raw identifier",
         "[<a :: b c:raw :: self:raw>]", nullptr},
        {"[<a :: :lower b>]", "unexpected modifier", ":", "lower"},
    };
    expect_errors(cases);
    // The error is on the `::` that ends the empty segment: records `[` `<` a : : : : b `>`
    // have span ids 1 to 9, so the second `::` is 6 and 7.
    TestHost h;
    Expansion e = h.run("[<a :: :: b>]");
    ASSERT_EQ(e.trees.size(), 3u);
    EXPECT_EQ(e.trees[0].span, 6u);
    EXPECT_EQ(e.trees[2].span, 7u);
    TestHost h2;
    Expansion last = h2.run("[<a :: b ::>]");
    ASSERT_EQ(last.trees.size(), 3u);
    EXPECT_EQ(last.trees[0].span, 7u);
    EXPECT_EQ(last.trees[2].span, 8u);
}

TEST(Operation, HostRefusalsBecomeTheMessages) {
    TestHost h;
    h.refuse_all(test::Call::LiteralFromStr);
    EXPECT_EQ(h.run("[<1 u8>]").message, "`\"1u8\"` is not a valid literal");
    h.refuse_all(test::Call::MakeIdent, false);
    h.refuse_next(test::Call::MakeIdent);
    EXPECT_EQ(h.run("[<a b>]").message, "`\"ab\"` is not a valid identifier");
}

} // namespace
} // namespace splise

namespace splise {
namespace {

// The scan lets the walk copy groups with nothing to rewrite inside; the output must
// be the very one of a full walk. Inputs of up to SPLISE_WALK_WHOLE_MAX records are
// walked whole, so each input here is followed by a long group with nothing to
// rewrite, to make the scan count and the walk skip.
TEST(Walk, ScanSkipsOnlyGroupsThatCannotChange) {
    constexpr uint32_t kPad = SPLISE_WALK_WHOLE_MAX + 64;
    for (const char *input : {
             "fn f() { a + b } fn [<g x>]() { c }",
             "mod m { fn f(x: u8) { [<a b>] } struct S { v: u8 } }",
             "#[derive(Debug)] #[doc = \"a\" \"b\"] struct S;",
             "#[a(b(c), d(e = \"x\" \"y\"))] { f(g) }",
             "#![a(b)] x::«y + 1» (p q) «r»",
             "{ (a) [<b c>] } { (d) [e] } «x + 1»::y",
             "f(«a b») ::«c d» [<e f>]",
             // Invisible groups with nothing to rewrite inside, next to `::`: skipped
             // by the walk, they still dissolve.
             "«x + 1»::y",
             "a::«(b) c»",
             "a::«b c»::d «e f»",
             "f(«g + (h)»::i) «j k»",
         }) {
        std::string padded = std::string(input) + " (";
        for (uint32_t i = 0; i < kPad; ++i)
            padded += " p";
        padded += ")";
        TestHost h;
        const splise_input &in = h.start(padded);
        ASSERT_GT(in.count, size_t{SPLISE_WALK_WHOLE_MAX});
        Workspace walk_all, scanned;
        Invocation host_a(in, h.host(), walk_all.out, walk_all.made);
        Invocation host_b(in, h.host(), scanned.out, scanned.made);
        Buffer<uint32_t> counts_a, counts_b;
        Scan everything(in, counts_a, true), scan(in, counts_b);
        // The two walks differ: this one copies the padding unwalked.
        const uint32_t pad = static_cast<uint32_t>(in.count) - 1 - kPad;
        ASSERT_EQ(in.records[pad].kind, SPLISE_GROUP) << input;
        ASSERT_FALSE(scan.inside(pad)) << input;
        bool walked_modified = false, scanned_modified = false;
        Error error;
        ASSERT_TRUE(expand(host_a, everything, walk_all, walked_modified, error)) << input;
        ASSERT_TRUE(expand(host_b, scan, scanned, scanned_modified, error)) << input;
        EXPECT_EQ(walked_modified, scanned_modified) << input;
        const Records &a = walk_all.out, &b = scanned.out;
        ASSERT_EQ(a.size(), b.size()) << input;
        for (size_t i = 0; i < a.size(); ++i) {
            // Host tokens differ by handle between the two walks; everything else is equal.
            EXPECT_EQ(a[i].kind, b[i].kind) << input << " record " << i;
            if (a[i].kind != SPLISE_OUT_HOST) {
                EXPECT_EQ(a[i].index, b[i].index) << input << " record " << i;
            }
            EXPECT_EQ(a[i].span, b[i].span) << input << " record " << i;
            EXPECT_EQ(a[i].count, b[i].count) << input << " record " << i;
            EXPECT_EQ(a[i].delimiter, b[i].delimiter) << input << " record " << i;
            EXPECT_EQ(a[i].ch, b[i].ch) << input << " record " << i;
            EXPECT_EQ(a[i].spacing, b[i].spacing) << input << " record " << i;
        }
    }
}

} // namespace
} // namespace splise
