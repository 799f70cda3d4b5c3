// Segment parsing and evaluation: pieces, env! references, case modifiers.
#include <gtest/gtest.h>

#include "../join.h"
#include "../literal.h"
#include "../segment.h"
#include "test_host.h"

namespace splise {
namespace {

using segment::Segment;
using segment::Segments;
using test::TestHost;

// Parses `source` from its start, as the bracket parser does after the `<`.
struct Parsed {
    // The tests read `error` after a false `ok` and `segments` after a true one.
    bool ok = false;
    Segments segments;
    Error error;
    bool at_close = false; // the cursor stopped in front of a `>`
};

// Lexes `source` in the test notation and runs the segment parser over its top level. The host
// belongs to the caller because the result holds span ids, which the tests later turn back into
// text with `h.source_of`. With `paths` set, `::` is read as a separator, as inside an operation;
// without it the second `:` is an error.
Parsed parse(TestHost &h, const char *source, bool paths = false) {
    const splise_input &in = h.start(source);
    Records out;
    Tokens made;
    Invocation host(in, h.host(), out, made);
    // The cursor covers the whole top level, so the parser has to find the closing `>` itself: `a
    // > b` stops after one piece with `b` unread, while `Foo r#type` runs to the end of the table.
    Trees it(host, Table::Input, 0, uint32_t(in.count));
    Parsed p;
    Buffer<Trees> nested;
    p.ok = segment::parse(it, p.segments, nested, p.error, paths);
    // Read after the parse, which moves the cursor. It tells a stop at `>` from the end of the
    // input, which `ok` does not: the empty source and `> a` both succeed with no segments.
    p.at_close = it.peek_is_punct('>');
    return p;
}

// Writes the segments as one line that a table can hold, so `x:lower` becomes `T(x) M(lower)`. A
// string literal keeps its quotes, as in `T("s")`, which separates it from an identifier with the
// same letters. A kind without a case here would leave a bare space in the line.
std::string describe(const Segments &segments) {
    std::string out;
    for (const Segment &s : segments) {
        if (!out.empty()) out += ' ';
        switch (s.kind) {
        case Segment::Kind::Text:
            out += "T(" + std::string(s.lit.value) + ")";
            break;
        case Segment::Kind::Apostrophe:
            out += "A";
            break;
        case Segment::Kind::Env: {
            Text name;
            // The segment holds the literal as written, so the name is decoded first:
            // `env!("A\x41")` is described as `E(AA)`, but the raw `env!(r"A\x41")` keeps its
            // backslash.
            str_literal_value(s.lit.value, name);
            out += "E(" + std::string(name.view()) + ")";
            break;
        }
        case Segment::Kind::Modifier:
            out += "M(" + std::string(s.name) + ")";
            break;
        case Segment::Kind::Separator:
            out += "::";
            break;
        }
    }
    return out;
}

TEST(Parse, Pieces) {
    // `at_close` is checked apart from the pieces, because a parser that swallowed the `>` or
    // stopped early could still list the right ones. `_` and `\_` reach the parser as an
    // identifier and a punct and both give the text `_`. `env` without a `!` is an ordinary piece.
    struct {
        const char *source, *segments;
        bool at_close;
    } cases[] = {
        {"", "", false},
        {"> a", "", true},
        {"a > b", "T(a)", true},
        {"Foo r#type", "T(Foo) T(type)", false},
        {"env x", "T(env) T(x)", false},
        {"env!(\"PKG\") r#env!(\"Q\")", "E(PKG) E(Q)", false},
        {"env!(\"A\\x41\") env!(\"\")", "E(AA) E()", false},
        {"env!(r\"A\\x41\") env!(r#\"B\"#)", "E(A\\x41) E(B)", false},
        {"'a 'b", "A T(a) A T(b)", false},
        {"x:lower x:nope", "T(x) M(lower) T(x) M(nope)", false},
        {"_ \\_ 1u8 \"s\"", "T(_) T(_) T(1u8) T(\"s\")", false},
        // Invisible groups flatten at any depth; an empty one yields nothing.
        {"«a b» «» ««c» d»", "T(a) T(b) T(c) T(d)", false},
    };
    for (const auto &c : cases) {
        // A fresh host per case restarts the span ids and the made tokens.
        TestHost h;
        Parsed p = parse(h, c.source);
        ASSERT_TRUE(p.ok) << c.source << ": " << p.error.message;
        EXPECT_EQ(describe(p.segments), c.segments) << c.source;
        EXPECT_EQ(p.at_close, c.at_close) << c.source;
    }
}

// Inside an operation a `::` is a Separator, written or inside an invisible group; a
// `:` that is Alone, or not followed by a `:`, still begins a modifier.
TEST(Parse, PathSeparators) {
    // In `a :::lower` the first two colons pair up as the separator and the third is left to begin
    // the modifier. In ``x:`y`` the backtick makes the colon Joint, yet no colon follows it, so it
    // still begins a modifier.
    struct {
        const char *source, *segments;
    } cases[] = {
        {"x::y", "T(x) :: T(y)"},
        {"::a::b", ":: T(a) :: T(b)"},
        {"«m::Point» Builder", "T(m) :: T(Point) T(Builder)"},
        {"«a::B»:snake", "T(a) :: T(B) M(snake)"},
        {"a :: :: b", "T(a) :: :: T(b)"},
        {"a :::lower", "T(a) :: M(lower)"},
        {"x:`y", "T(x) M(y)"},
    };
    for (const auto &c : cases) {
        TestHost h;
        Parsed p = parse(h, c.source, true);
        ASSERT_TRUE(p.ok) << c.source << ": " << p.error.message;
        EXPECT_EQ(describe(p.segments), c.segments) << c.source;
    }
    // An Alone `:` before a `:` keeps its error, on the second `:`.
    TestHost h;
    Parsed p = parse(h, "x: :y", true);
    ASSERT_FALSE(p.ok);
    EXPECT_EQ(p.error.message, "expected identifier after `:`");
    // Span 0 is the call site and the input's tokens are numbered from 1 in source order, so `x`
    // is 1, the first `:` is 2 and the second is 3. The id is compared rather than the source
    // text, since both colons would read `:`.
    EXPECT_EQ(p.error.begin_span.id, 3u); // x `:` `:` y: the second `:`
}

TEST(Parse, SpansOfPieces) {
    TestHost h;
    Parsed p = parse(h, "r#type env!(\"PKG\") x:lower");
    Segments &s = p.segments;
    // An assertion that stops the test, because the lines below index up to `s[3]`.
    ASSERT_EQ(s.size(), 4u);
    // The span covers the token as written, `r#` included, although the piece's text is just
    // `type`. For `env!` the span is that of the name literal, not of the whole call. A modifier
    // has two spans, its colon and its name, from which an error can mark the range `:lower`.
    EXPECT_EQ(h.source_of(s[0].lit.span.id), "r#type");
    EXPECT_EQ(h.source_of(s[1].lit.span.id), "\"PKG\"");
    EXPECT_EQ(h.source_of(s[3].span.id), ":");
    EXPECT_EQ(h.source_of(s[3].name_span.id), "lower");
}

// `begin` and `end` are the source of the first and last token an error covers; a null `end` means
// that it covers one token. The cases with guillemets show that an invisible group limits what may
// be read together: in `«env!»("A")` the parenthesis outside does not complete the call, and in
// `«x:» y` the `y` is not taken as the modifier's name. A `>` inside such a group closes nothing.
TEST(Parse, Errors) {
    struct {
        const char *source, *message, *begin, *end;
    } cases[] = {
        {"a (b)", "unexpected token", "(b)", nullptr},
        {"{a}", "unexpected token", "{a}", nullptr},
        {"[a]", "unexpected token", "[a]", nullptr},
        {"«a > b»", "unexpected token", ">", nullptr},
        {"a - b", "unexpected punct", "-", nullptr},
        {"a . b", "unexpected punct", ".", nullptr},
        {"$", "unexpected punct", "$", nullptr},
        {"a !", "unexpected punct", "!", nullptr},
        {"x::y", "expected identifier after `:`", ":", nullptr},
        {"x: 1", "expected identifier after `:`", "1", nullptr},
        {"x:", "expected identifier after `:`", ":", nullptr},
        {"x: >", "expected identifier after `:`", ">", nullptr},
        {"«x:» y", "expected identifier after `:`", ":", nullptr},
        {"«env!»(\"A\")", "expected `(` after `env!`", "env", "!"},
        {"env! >", "expected `(`", ">", nullptr},
        {"env![\"A\"]", "expected `(`", "[\"A\"]", nullptr},
        {"env!()", "expected string literal as argument to env! macro", "env", "()"},
        {"env!(A)", "expected string literal", "A", nullptr},
        {"env!(1)", "expected string literal", "1", nullptr},
        {"env!(b\"A\")", "expected string literal", "b\"A\"", nullptr},
        {"env!(\"A\"x)", "expected string literal", "\"A\"x", nullptr},
        {"env!(\"A\", \"B\")", "unexpected token in env! macro", ",", nullptr},
    };
    for (const auto &c : cases) {
        TestHost h;
        Parsed p = parse(h, c.source);
        ASSERT_FALSE(p.ok) << c.source;
        const Error &e = p.error;
        // The message comes first and both ends follow, each by source text, so a table row stays
        // readable without span numbers.
        EXPECT_EQ(e.message, c.message) << c.source;
        EXPECT_EQ(h.source_of(e.begin_span.id), c.begin) << c.source;
        EXPECT_EQ(h.source_of(e.end_span.id), c.end ? c.end : c.begin) << c.source;
    }
}

// ---- Evaluation, through whole operations ----

struct Joined {
    // A whole `[<...>]` operation in the first table that uses this type; in the kebab table just
    // the pieces and modifiers, which that test wraps in an attribute.
    const char *operation;
    const char *text;
};

// A modifier changes the piece right before it, so `a b:upper` gives `aB`, and chained ones work
// on the previous result: `abcdefghXYZ:snake:upper:snake` goes through `abcdefgh_x_y_z` and
// `ABCDEFGH_X_Y_Z`, where the last step splits at each capital. `:snake` splits `XMLParser` at
// every capital, but `:camel` treats the run of capitals as one word. `:lower` gives a final sigma
// at the end of a word, and the camel forms do not.
TEST(Splise, JoinsPiecesAndAppliesModifiers) {
    const Joined cases[] = {
        {"[<a 'b>]", "'ab"},
        {"[<x \\' :upper>]", "'X"},
        {"[<a b:upper>]", "aB"},
        {"[<FooBar:snake>]", "foo_bar"},
        {"[<FooBar:snake:upper>]", "FOO_BAR"},
        {"[<XMLParser:snake>]", "x_m_l_parser"},
        {"[<Foo_Bar:snake>]", "foo_bar"},
        {"[<Foo1Bar:snake>]", "foo1_bar"},
        {"[<_Foo:snake>]", "_foo"},
        {"[<foo_bar:snake>]", "foo_bar"},
        {"[<foo_bar:camel>]", "FooBar"},
        {"[<FOO_BAR:camel>]", "FooBar"},
        {"[<fooBar:camel>]", "FooBar"},
        {"[<foo__bar_:camel>]", "FooBar"},
        {"[<foo_1bar:camel>]", "Foo1bar"},
        {"[<XMLParser:camel>]", "Xmlparser"},
        {"[<\"ßa\":camel>]", "SSa"},
        {"[<\"ΟΔΟΣ\":lower>]", "οδος"},
        {"[<\"ΟΔΟΣ\":camel>]", "Οδοσ"},
        {"[<\"straße\":upper>]", "STRASSE"},
        {"[<a env!(\"V\")>]", "aabc_def"},
        {"[<env!(\"V\"):camel>]", "AbcDef"},
        // :lower_camel, the camel steps with the first character lowercased.
        {"[<foo_bar:lower_camel>]", "fooBar"},
        {"[<FOO_BAR:lower_camel>]", "fooBar"},
        {"[<FooBar:lower_camel>]", "fooBar"},
        {"[<fooBar:lower_camel>]", "fooBar"},
        {"[<_foo_bar_:lower_camel>]", "fooBar"},
        {"[<foo_1bar:lower_camel>]", "foo1bar"},
        {"[<XMLParser:lower_camel>]", "xmlparser"},
        {"[<\"ßa\":lower_camel>]", "ßa"},
        {"[<\"ΟΔΟΣ\":lower_camel>]", "οδοσ"},
        {"[<env!(\"V\"):lower_camel>]", "abcDef"},
        {"[<FooBar:snake:lower_camel>]", "fooBar"},
        {"[<get_ x_y:lower_camel>]", "get_xY"},
        {"[<\"İx\":lower_camel>]", "i\u0307x"},
        // Pieces longer than eight bytes, whose runs without an uppercase letter are
        // copied a word at a time, with uppercase at each place of a word.
        {"[<abcdefghijklmnopq:snake>]", "abcdefghijklmnopq"},
        {"[<Abcdefgh_ijklmnoPq_:snake>]", "abcdefgh_ijklmno_pq_"},
        {"[<abcdefghIjklmnopQ:snake>]", "abcdefgh_ijklmnop_q"},
        {"[<aBcdefghijKlmnopqrstuvwXyz:snake>]", "a_bcdefghij_klmnopqrstuvw_xyz"},
        {"[<abcdefgH_ijklmnoPQRSTUVWXYZ:snake>]", "abcdefg_h_ijklmno_p_q_r_s_t_u_v_w_x_y_z"},
        {"[<abcdefghXYZ:snake:upper:snake>]", "a_b_c_d_e_f_g_h_x_y_z"},
    };
    // Joins the output trees into one string, because a result such as `'ab` is two trees, an
    // apostrophe punct and an identifier. A punct is shown as `'` whatever its character. The
    // check inside is an EXPECT, since a gtest ASSERT cannot be used in a function that returns a
    // value.
    auto joined = [](const std::string &operation) {
        TestHost h;
        // The dash is there on purpose: `a env!("V")` must give `aabc_def`, so an environment
        // value has its `-` turned into `_` on the way into an identifier.
        h.env["V"] = "abc-def";
        test::Expansion e = h.run(operation);
        EXPECT_EQ(e.outcome, SPLISE_REWRITTEN) << operation << ": " << e.message;
        std::string text;
        for (const test::Tree &t : e.trees)
            text += t.kind == SPLISE_PUNCT ? "'" : t.text;
        return text;
    };
    for (const Joined &c : cases) {
        EXPECT_EQ(joined(c.operation), c.text) << c.operation;
        // :pascal is :camel by the name other tools give it.
        std::string op = c.operation;
        // The colon is part of the search, so `:lower_camel` does not match and those cases are
        // not repeated under the other name. The 6 below is the length of `:camel`.
        size_t at = op.find(":camel");
        if (at == std::string::npos) continue;
        op.replace(at, 6, ":pascal");
        EXPECT_EQ(joined(op), c.text) << op;
    }
}

// :kebab, :snake with `-` for `_`, through attribute values, where a `-` can stand.
TEST(Splise, KebabInAttributeValues) {
    const Joined cases[] = {
        {"FooBar:kebab", "foo-bar"},
        {"foo_bar:kebab", "foo-bar"},
        {"XMLParser:kebab", "x-m-l-parser"},
        {"_Foo:kebab", "-foo"},
        {"Foo1Bar:kebab", "foo1-bar"},
        // The `_` before Σ is not case-ignorable: no final sigma.
        {"\"ΟΔΟΣ\":kebab", "ο-δ-ο-σ"},
        {"FooBar:kebab:upper", "FOO-BAR"},
        {"a b:kebab", "ab"},
        {"\"flag --\" FooBar:kebab", "flag --foo-bar"},
    };
    for (const Joined &c : cases) {
        TestHost h;
        // The empty string in front makes the value a join that yields a string literal, without
        // adding a character to the expected text.
        std::string input = std::string("#[doc = \"\" ") + c.operation + "]";
        test::Expansion e = h.run(input);
        ASSERT_EQ(e.outcome, SPLISE_REWRITTEN) << input << ": " << e.message;
        // The output is `#` and a bracket group holding `doc`, `=` and the value, hence tree 1 and
        // child 2. `at` throws on a shorter result, which fails the test instead of reading past
        // the end.
        const test::Tree &value = e.trees.at(1).children.at(2);
        EXPECT_EQ(value.text, std::string("\"") + c.text + "\"") << input;
    }
}

// An env! name is the value of its literal, as the compiler decodes it, in an operation
// and in an operation inside an attribute value alike.
TEST(Splise, EnvNamesAreDecoded) {
    const char *names[] = {
        "\"SPL_OK\"",         "\"SPL\\x5fOK\"",
        "\"SPL\\u{5f}OK\"",   "\"SPL\\u{5_f}OK\"",
        "\"SPL_\\\n    OK\"", "r\"SPL_OK\"",
        "r#\"SPL_OK\"#",      "\"SPL\\n\\t\\r\\\\\\\"\\'\\u{e9}\"",
    };
    for (const char *name : names) {
        TestHost h;
        h.env["SPL_OK"] = "v";
        // Has a value of its own, so the eighth spelling can resolve to nothing but this variable.
        h.env["SPL\n\t\r\\\"'\u00e9"] = "w";
        std::string op = std::string("[<x env!(") + name + ")>]";
        test::Expansion e = h.run(op);
        ASSERT_EQ(e.outcome, SPLISE_REWRITTEN) << op << ": " << e.message;
        ASSERT_EQ(e.trees.size(), 1u) << op;
        EXPECT_TRUE(e.trees[0].text == "xv" || e.trees[0].text == "xw") << op;
        // The same operation inside an attribute value, where the joined `xv` or `xw` is appended
        // to the string `a`.
        std::string attr = std::string("#[doc = \"a\" [<x env!(") + name + ")>]]";
        e = h.run(attr);
        ASSERT_EQ(e.outcome, SPLISE_REWRITTEN) << attr << ": " << e.message;
        const std::string &value = e.trees.at(1).children.at(2).text;
        EXPECT_TRUE(value == "\"axv\"" || value == "\"axw\"") << attr << ": " << value;
    }
    // A raw string's contents stand as written; a name decoded to one with NUL names no
    // variable; the message quotes the name as written.
    TestHost h;
    // The variable's real name contains a backslash, which a raw string can spell and an escaped
    // `\x5f` would not.
    h.env["SPL\\x5fOK"] = "raw";
    EXPECT_EQ(h.run("[<x env!(r\"SPL\\x5fOK\")>]").trees.at(0).text, "xraw");
    test::Expansion e = h.run("[<x env!(\"SPL\\0\")>]");
    EXPECT_EQ(e.outcome, SPLISE_ERROR);
    // The message quotes the literal's source, so the backslash of `\0` appears doubled. Searching
    // for the part leaves the rest of the message free.
    EXPECT_NE(e.message.find("no such env var: \"SPL\\\\0\""), std::string::npos) << e.message;
}

TEST(Splise, Errors) {
    // Modifier names are matched exactly: another case, a longer spelling or an `r#` in front is
    // unsupported. A modifier with no piece before it is unexpected even when its name is unknown,
    // as `:nope x` shows, and an apostrophe does not count as a piece. Errors about modifiers run
    // from the colon to the name.
    struct {
        const char *operation, *message, *begin, *end;
    } cases[] = {
        {"[<'a 'b>]", "unexpected lifetime", "'", nullptr},
        {"[<:lower x>]", "unexpected modifier", ":", "lower"},
        {"[<\\' :lower x>]", "unexpected modifier", ":", "lower"},
        {"[<:nope x>]", "unexpected modifier", ":", "nope"},
        {"[<x:Lower>]", "unsupported modifier", ":", "Lower"},
        {"[<x:LOWER>]", "unsupported modifier", ":", "LOWER"},
        {"[<x:r#lower>]", "unsupported modifier", ":", "r#lower"},
        {"[<x:lowerCamel>]", "unsupported modifier", ":", "lowerCamel"},
        {"[<x:Lower_camel>]", "unsupported modifier", ":", "Lower_camel"},
        {"[<x:lower_Camel>]", "unsupported modifier", ":", "lower_Camel"},
        {"[<:lower_camel x>]", "unexpected modifier", ":", "lower_camel"},
        {"[<x:Kebab>]", "unsupported modifier", ":", "Kebab"},
        {"[<x:kebab_case>]", "unsupported modifier", ":", "kebab_case"},
        {"[<x:KEBAB>]", "unsupported modifier", ":", "KEBAB"},
        {"[<x:Pascal>]", "unsupported modifier", ":", "Pascal"},
        {"[<x:pascal_case>]", "unsupported modifier", ":", "pascal_case"},
        {"[<:pascal x>]", "unexpected modifier", ":", "pascal"},
        // :raw is known in operations only, after a piece, spelled so.
        {"[<:raw x>]", "unexpected modifier", ":", "raw"},
        {"[<x:Raw>]", "unsupported modifier", ":", "Raw"},
        {"[<x:r#raw>]", "unsupported modifier", ":", "r#raw"},
        {"#[doc = \"a\" :raw]", "unsupported modifier", ":", "raw"},
        {"#[doc = :raw \"a\"]", "unexpected modifier", ":", "raw"},
        {"[<x env!(\"UNSET\")>]", "no such env var: \"UNSET\"", "\"UNSET\"", nullptr},
        {"[<x env!(\"A\\\"B\")>]", "no such env var: \"A\\\\\\\"B\"", "\"A\\\"B\"", nullptr},
    };
    for (const auto &c : cases) {
        TestHost h;
        test::Expansion e = h.run(c.operation);
        ASSERT_EQ(e.outcome, SPLISE_ERROR) << c.operation;
        EXPECT_EQ(e.message, c.message) << c.operation;
        EXPECT_EQ(e.end, c.end ? c.end : c.begin) << c.operation;
        EXPECT_EQ(e.begin, c.begin) << c.operation;
    }
}

TEST(Splise, NamesThatNameNoVariableAreNotLookedUp) {
    TestHost h;
    h.env["A"] = "x";
    // If the name `A=B` were looked up, the host would find it and the operation would succeed, so
    // the refusal must come from the engine.
    h.env["A=B"] = "y";
    for (const char *op : {"[<x env!(\"\")>]", "[<x env!(\"A=B\")>]"}) {
        test::Expansion e = h.run(op);
        EXPECT_EQ(e.outcome, SPLISE_ERROR) << op;
    }
    // The call counter runs on over both operations, since starting a new input does not reset it.
    EXPECT_EQ(h.calls(test::Call::EnvVar), 0u);
}

} // namespace
} // namespace splise
