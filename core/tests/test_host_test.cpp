// Tests of the test host itself: the notation lexer, rendering, the host calls and the
// reading of engine results.
#include "test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace splise::test {
namespace {

// The records of a table as "I(a) P(:J) L(1) (...)", independent of render().
std::string dump(const Lexed &l) {
    // Both tables are indexed by the delimiter field of a group record, so their order must follow
    // the numeric order of the delimiter constants, with the invisible delimiter last.
    static const char *const kOpen[] = {"(", "{", "[", "\u00AB"}, *const kClose[] = {")", "}", "]",
                                                                                     "\u00BB"};
    std::string out;
    std::vector<std::pair<size_t, uint8_t>>
        open; // the last record and the delimiter of each open group
    // True at the start and right after an opening delimiter, where no separating space belongs.
    // Starting with true is what keeps the first token free of a leading space.
    bool after_open = true;
    for (size_t i = 0; i < l.records.size(); ++i) {
        const splise_record &r = l.records[i];
        std::string text = l.arena.substr(r.text_off, r.text_len);
        out += after_open ? "" : " ";
        after_open = false;
        switch (r.kind) {
        case SPLISE_GROUP:
            out += kOpen[r.delimiter];
            after_open = true;
            // A group's size counts every record below it, so i + size is the index of its last
            // descendant. An empty group has size 0 and gets its own index, which makes the loop
            // below close it in the same pass.
            open.emplace_back(i + r.size, r.delimiter);
            break;
        case SPLISE_IDENT:
            out += "I(" + std::string(r.raw ? "r#" : "") + text + ")";
            break;
        case SPLISE_LITERAL:
            out += "L(" + text + ")";
            break;
        case SPLISE_PUNCT:
            out += "P(" + std::string(1, static_cast<char>(r.ch)) +
                   (r.spacing == SPLISE_JOINT ? "J)" : "A)");
            break;
        }
        // One record can end several groups at once, and the innermost is on top of the stack. In
        // "(a [b])" the records are ( a [ b, with sizes 3, 0, 1, 0, so both groups hold the end
        // index 3 and close as "]" and then ")" once b is written.
        for (; !open.empty() && open.back().first == i; open.pop_back()) {
            out += kClose[open.back().second];
            // An empty group has just set this to true. Without the reset, the token after "()"
            // would be written without its space.
            after_open = false;
        }
    }
    return out;
}

std::string dump(std::string_view text, Notation n = Notation::Test) { return dump(lex(text, n)); }

// Each expected string spells out kind, text, raw flag and spacing, so a wrong J or A fails just
// as a wrong token does. Groups show only their delimiters here; sizes, spans and ranges are left
// to the next test.
TEST(Lex, Tokens) {
    struct Case {
        const char *text, *tokens;
    } cases[] = {
        {"a r#b _ \\_ é ñame x_1 self", "I(a) I(r#b) I(_) P(_A) I(é) I(ñame) I(x_1) I(self)"},
        {"a::b", "I(a) P(:J) P(:A) I(b)"},
        {": :", "P(:A) P(:A)"},
        {"&'a 'b:'_ 'r#c", "P(&A) P('J) I(a) P('J) I(b) P(:A) P('J) I(_) P('J) I(r#c)"},
        {"#[x] #!`[y] :`a +`", "P(#A) [I(x)] P(#J) P(!J) [I(y)] P(:J) I(a) P(+J)"},
        {"+=`a ->..= a+ +", "P(+J) P(=J) I(a) P(-J) P(>J) P(.J) P(.J) P(=A) I(a) P(+A) P(+A)"},
        {"\\'a \\'+ \\' \\_\\_", "P('A) I(a) P('J) P(+A) P('A) P(_J) P(_A)"},
        {"a/*c /* d */*/+//x\n-\t\r\n~", "I(a) P(+A) P(-A) P(~A)"},
        {"+/**/+ +//\n+", "P(+A) P(+A) P(+A) P(+A)"},
        {"1u8 0x1F 1.5 1e+3 1E5 1. 1_000 0b1_0 0o7 1.5e-3f64 0xabcdefu8 1__u8 1e3x",
         "L(1u8) L(0x1F) L(1.5) L(1e+3) L(1E5) L(1.) L(1_000) L(0b1_0) L(0o7) L(1.5e-3f64) "
         "L(0xabcdefu8) L(1__u8) L(1e3x)"},
        {"1..2 1.foo 1.e3 1.5.3 (1.)",
         "L(1) P(.J) P(.A) L(2) L(1) P(.A) I(foo) L(1) P(.A) I(e3) L(1.5) P(.A) L(3) (L(1.))"},
        {R"("a\"b" "\\" r"x\" r#"a"b"# r##"#"##)",
         R"(L("a\"b") L("\\") L(r"x\") L(r#"a"b"#) L(r##"#"##))"},
        {R"(b"by\xff" br"r" br#"r"# c"c\u{e9}" cr#"c"# "s"x "e\
           f")",
         "L(b\"by\\xff\") L(br\"r\") L(br#\"r\"#) L(c\"c\\u{e9}\") L(cr#\"c\"#) L(\"s\"x) "
         "L(\"e\\\n           f\")"},
        {R"('x' '\n' '\u{41}' b'a' b'\xff' '\'' '"' 'é' 'a'b ' ')",
         R"(L('x') L('\n') L('\u{41}') L(b'a') L(b'\xff') L('\'') L('"') L('é') L('a'b) L(' '))"},
        {"(a [b] {c} «d «» ()» e)", "(I(a) [I(b)] {I(c)} «I(d) «» ()» I(e))"},
        {"a\u2028b\u0085c", "I(a) I(b) I(c)"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dump(c.text), c.tokens) << c.text;
}

TEST(Lex, SizesSpansAndRanges) {
    // A first span other than the default shows that ids are offset by it: record 0 gets 7 and
    // record 6 gets 13.
    Lexed l = lex("(a [b 'c]) d", Notation::Test, 7);
    ASSERT_EQ(l.records.size(), 7u);
    std::vector<uint32_t> sizes, spans;
    for (const splise_record &r : l.records)
        sizes.push_back(r.size), spans.push_back(r.span);
    // Sizes count all descendants, not direct children. The outer group holds a, [, b, ' and c,
    // which makes 5, though only two of them are its own children; the lifetime 'c counts as two
    // records.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{5, 0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(spans, (std::vector<uint32_t>{7, 8, 9, 10, 11, 12, 13}));
    using R = std::pair<size_t, size_t>;
    // Ranges are half-open byte offsets. The outer group runs from 0 to 10 because its closing
    // parenthesis is byte 9, and the quote and the name of 'c have separate ranges, 6 to 7 and 7
    // to 8.
    EXPECT_EQ(l.ranges,
              (std::vector<R>{{0, 10}, {1, 2}, {3, 9}, {4, 5}, {6, 7}, {7, 8}, {11, 12}}));
    // Stepping over a whole subtree leads from record 0 to record 0 + 5 + 1 = 6, which is d, so
    // there are two trees at the top level.
    EXPECT_EQ(l.top_level_count(), 2u);
    // The invisible delimiters are two bytes each.
    EXPECT_EQ(lex("«a»").ranges, (std::vector<R>{{0, 5}, {2, 3}}));
}

// A bad text must be refused as a whole, never answered with the tokens before the fault. The
// backtick has to touch a punct, so it fails after an identifier, alone and after a space; "a\x80"
// fails because a lone continuation byte is not UTF-8.
TEST(Lex, Errors) {
    // clang-format off
    const char *bad[] = {
        // quoted literals
        "\"a", "\"\\N\"", "\"\\x80\"", "\"\\u{D800}\"", "\"\\u{110000}\"", "\"\\u{}\"",
        "\"\\u{1234567}\"",
        "'ab'", "''", "'''", "'\\n", "'0", "'\t'", "b'é'", "b\"é\"", "b\"\\u{41}\"", "c\"\\0\"",
        "c\"\\x00\"", "br\"é\"", "r#\"a\"", "r##x", "\"a\rb\"",
        // numbers
        "0x", "0b_", "0b12", "0o8", "0x1.5", "0b1e3", "1e", "1e+", "1.5e", "1em",
        // raw identifiers and unknown prefixes
        "r#_", "r#crate", "r#self", "'r#Self", "x\"a\"", "x'a'", "a#b",
        // delimiters
        "(", ")", "(]", "«", "»", "[a)",
        // the notation
        "a`", "`", "+ `", "\\a", "\\",
        // comments and characters
        "/// doc", "//! doc", "/** doc */", "/*! doc */", "/* open", "§", "a\x80",
    };
    // clang-format on
    for (const char *text : bad)
        EXPECT_THROW(lex(text), LexError) << text;
    // The notation's own forms are not Rust.
    for (const char *text : {"«a»", ":`a", "\\_", "\\'"}) {
        // Accepting the same text in Test mode first proves that the refusal on the next line
        // comes from the mode and not from some other error in the text.
        EXPECT_NO_THROW(lex(text)) << text;
        EXPECT_THROW(lex(text, Notation::Rust), LexError) << text;
    }
    // Comments that look like doc comments but are not.
    EXPECT_EQ(dump("//// a\n/***/ /**/ b"), "I(b)");
}

// Some backticks are kept although another punct follows: a Joint `/` written directly against `/`
// or `*` would read back as the start of a comment. That is why "/`/" and "/`*" come out as they
// went in.
TEST(Render, CanonicalForm) {
    struct Case {
        const char *text, *rendered;
    } cases[] = {
        {"a::b", "a :: b"},
        {"(  a  )[]", "(a) []"},
        {"#[x]", "# [x]"},
        {"&'a", "& 'a"},
        {"&`'a 'r#b", "&`'a 'r#b"},
        {"\\'a", "\\' a"},
        {"\\'\\' \\'+", "\\'\\' \\'+"},
        {"\\' 'a", "\\' 'a"},
        {":`a #`[x] (+`)", ":`a #`[x] (+`)"},
        {"/`/ /`* / /", "/`/ /`* / /"},
        {"\\_ _ r#a", "\\_ _ r#a"},
        {"« a »«»", "«a» «»"},
        {"\"a\"x 'b' b\"c\" 1.5e3", "\"a\"x 'b' b\"c\" 1.5e3"},
        {"{ <= ..= -> }", "{<= ..= ->}"},
    };
    for (const Case &c : cases) {
        Lexed l = lex(c.text);
        // The table from input() only points into the records and arena of l, so l has to be a
        // named variable that outlives the call.
        std::string r = render(trees_of(l.input()));
        EXPECT_EQ(r, c.rendered) << c.text;
        // The comparison goes through dump, not through whole tables, because rendering moves
        // white space and with it the byte ranges. Kinds, texts, raw flags, spacing and nesting
        // must survive.
        EXPECT_EQ(dump(r), dump(l)) << c.text; // it reads back as the same tokens
    }
}

TEST(Quote, StringLiterals) {
    struct Case {
        const char *value, *literal;
    } cases[] = {
        {"", R"("")"},
        {"a\"b\\c'", R"("a\"b\\c'")"},
        {"\n\r\t", R"("\n\r\t")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"é\u00a0€😀", "\"é\u00a0€😀\""},
        {"e\u0301\u200b", R"("e\u{301}\u{200b}")"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(quote_string(c.value), c.literal) << c.value;
        // The reverse direction is checked on the same row, so each literal must decode to exactly
        // the value it was made from.
        EXPECT_EQ(string_value(c.literal), c.value) << c.literal;
    }
    // The explicit length keeps the NUL in the value; building the string from the pointer alone
    // would stop after "a".
    EXPECT_EQ(quote_string(std::string("a\0b", 3)), R"("a\0b")");
    // Reading takes more forms than the table above covers: \x41, an escaped emoji, and a
    // backslash at a line end, which drops the newline and the indentation after it. The expected
    // length 8 is one byte each for a, A, NUL and b, plus four for the emoji.
    EXPECT_EQ(string_value(R"("a\x41\u{1F600}\0\
        b")"),
              std::string("aA😀\0b", 8));
    for (const char *no :
         {"r\"a\"", "b\"a\"", "\"a\"x", "\"a\" \"b\"", "\"\\N\"", "\"a", "a", "'a'", ""})
        EXPECT_EQ(string_value(no), std::nullopt) << no;
}

// Calls the host table as the engine would.
struct Calls {
    // Held by reference, so the host must outlive this helper. The token and value fields are
    // shared by all calls and describe the last one that succeeded; after a refusal they must not
    // be taken for its answer.
    TestHost &h;
    splise_token token{};
    const char *value = nullptr;
    size_t value_len = 0;

    bool ident(std::string_view t, uint32_t span = 0) {
        return h.host().make_ident(h.host().ctx, t.data(), t.size(), span, &token) == SPLISE_OK;
    }
    bool raw_ident(std::string_view t, uint32_t span = 0) {
        return h.host().make_raw_ident(h.host().ctx, t.data(), t.size(), span, &token) == SPLISE_OK;
    }
    bool literal(std::string_view t) {
        return h.host().literal_from_str(h.host().ctx, t.data(), t.size(), &token) == SPLISE_OK;
    }
    bool string(std::string_view t) {
        return h.host().string_literal(h.host().ctx, t.data(), t.size(), &token) == SPLISE_OK;
    }
    bool env(std::string_view t) {
        return h.host().env_var(h.host().ctx, t.data(), t.size(), &value, &value_len) == SPLISE_OK;
    }
    // Copies by pointer and length, without relying on a terminating NUL. The host keeps made
    // texts in place, so the token stays readable after later calls.
    std::string text() const { return std::string(token.text, token.text_len); }
};

TEST(HostCalls, MakeIdent) {
    TestHost h;
    // Lexing one token creates span id 1, next to id 0 for the call site. The calls below pass 1,
    // and an id that does not exist would be refused.
    h.start("x");
    Calls c{h};
    for (const char *ok : {"a", "_", "_a", "a1", "é", "ñame", "self", "crate", "ª"}) {
        ASSERT_TRUE(c.ident(ok, 1)) << ok;
        EXPECT_EQ(c.token.kind, SPLISE_IDENT);
        EXPECT_EQ(c.token.raw, 0);
        EXPECT_EQ(c.text(), ok);
        EXPECT_EQ(c.token.span, 1u); // the span given
    }
    for (const char *no :
         {"", "1a", "a b", "a-b", "r#a", "'a", "a\"", "a.b", "a\u00a0", "→", "\u0301a"})
        EXPECT_FALSE(c.ident(no)) << no;
    EXPECT_TRUE(c.ident("a"));
    uint32_t first = c.token.handle;
    EXPECT_TRUE(c.ident("a"));
    // Equal texts are not merged: each successful call makes a new token with its own handle.
    EXPECT_NE(c.token.handle, first);
}

TEST(HostCalls, MakeRawIdent) {
    TestHost h;
    h.start("x");
    Calls c{h};
    for (const char *ok : {"type", "loop", "a", "é"}) {
        ASSERT_TRUE(c.raw_ident(ok, 1)) << ok;
        EXPECT_EQ(c.token.kind, SPLISE_IDENT);
        EXPECT_EQ(c.token.raw, 1);
        EXPECT_EQ(c.text(), ok); // without r#
        EXPECT_EQ(c.token.span, 1u);
    }
    // The first three names are accepted by make_ident in the test above; they are refused here
    // only because they have no raw form.
    for (const char *no : {"_", "crate", "self", "super", "Self", "", "1a", "a b", "r#a"})
        EXPECT_FALSE(c.raw_ident(no)) << no;
}

TEST(HostCalls, LiteralFromStr) {
    TestHost h;
    h.start("");
    Calls c{h};
    // The text must come back as one literal token, even "-1", which the lexer would split into a
    // punct and a number. "1a" passes because any identifier may follow a number as its suffix.
    for (const char *ok : {"1", "1u8", "1.5", "1.", "1e3x", "-1", "-1.5f32", "\"a\"", "\"a\"x",
                           "'a'", "b'a'", "r#\"a\"#", "c\"a\"", "1a"}) {
        ASSERT_TRUE(c.literal(ok)) << ok;
        EXPECT_EQ(c.token.kind, SPLISE_LITERAL);
        EXPECT_EQ(c.text(), ok);
        EXPECT_EQ(h.source_of(c.token.span), ok); // a fresh span of its own
    }
    // Space or a comment around the literal is enough for refusal, even though the lexer would
    // skip it. "true" is an identifier, "1.a" is three tokens, and "«1»" fails because Rust
    // notation applies here.
    for (const char *no : {"", " 1", "1 ", "- 1", "-\"a\"", "--1", "a", "1 2", "1.a", "1e", "'a",
                           "true", "\"a", "(1)", "1//c", "«1»"})
        EXPECT_FALSE(c.literal(no)) << no;
}

TEST(HostCalls, StringLiteralAndEnv) {
    TestHost h;
    h.start("");
    Calls c{h};
    ASSERT_TRUE(c.string("say \"hi\"\n"));
    EXPECT_EQ(c.token.kind, SPLISE_LITERAL);
    EXPECT_EQ(c.text(), R"("say \"hi\"\n")");
    EXPECT_EQ(h.source_of(c.token.span), c.text());

    h.env["NAME"] = "my-value";
    h.env["EMPTY"] = "";
    h.env["BINARY"] = "\xff";
    ASSERT_TRUE(c.env("NAME"));
    EXPECT_EQ(std::string(c.value, c.value_len), "my-value");
    // A variable set to nothing is a success with length 0, which must stay distinct from the
    // refusal of a missing one.
    ASSERT_TRUE(c.env("EMPTY"));
    EXPECT_EQ(c.value_len, 0u);
    EXPECT_FALSE(c.env("BINARY"));
    EXPECT_FALSE(c.env("MISSING"));
}

TEST(HostCalls, FaultInjection) {
    TestHost h;
    h.start("");
    Calls c{h};
    h.refuse_next(Call::MakeIdent);
    EXPECT_FALSE(c.ident("a"));
    EXPECT_TRUE(c.ident("a"));

    // The position counts from now: no literal call has been made yet, so 2 refuses the second one
    // only, and the third succeeds again.
    h.refuse_nth(Call::LiteralFromStr, 2);
    EXPECT_TRUE(c.literal("1"));
    EXPECT_FALSE(c.literal("1"));
    EXPECT_TRUE(c.literal("1"));

    // The variable has to exist, or the refusals below would prove nothing about the injection.
    h.env["X"] = "1";
    h.refuse_all(Call::EnvVar);
    EXPECT_FALSE(c.env("X"));
    EXPECT_FALSE(c.env("X"));
    h.refuse_all(Call::EnvVar, false);
    EXPECT_TRUE(c.env("X"));

    h.refuse_next(Call::StringLiteral);
    EXPECT_FALSE(c.string("a"));
    EXPECT_TRUE(c.string("a"));

    // Refused calls count too: two identifier calls were made, one of them refused. The nth-call
    // positions rely on this count.
    EXPECT_EQ(h.calls(Call::MakeIdent), 2u);
    EXPECT_EQ(h.calls(Call::LiteralFromStr), 3u);
    EXPECT_EQ(h.calls(Call::EnvVar), 3u);
    EXPECT_EQ(h.calls(Call::StringLiteral), 2u);
}

// Without a span, an input or host token keeps its own and a new punct or group reads as the call
// site. Kinds are plain bytes so that tests can also build records with unknown values.
splise_out out(uint8_t kind, uint32_t index = 0, uint32_t span = SPLISE_NO_SPAN) {
    splise_out o{};
    o.kind = static_cast<uint8_t>(kind);
    o.index = index;
    o.span = span;
    return o;
}
splise_out punct(char ch, uint8_t spacing, uint32_t span = SPLISE_NO_SPAN) {
    splise_out o = out(SPLISE_OUT_PUNCT, 0, span);
    o.ch = static_cast<uint8_t>(ch);
    o.spacing = static_cast<uint8_t>(spacing);
    return o;
}
// The count is the number of direct children, unlike the size in input records, which covers the
// whole subtree. The children follow as the next records.
splise_out group(uint8_t d, uint32_t count, uint32_t span = SPLISE_NO_SPAN) {
    splise_out o = out(SPLISE_OUT_GROUP, 0, span);
    o.delimiter = static_cast<uint8_t>(d);
    o.count = count;
    return o;
}
// The result borrows the vector's storage. A temporary list is fine inside the same full
// expression as the read; a result kept longer needs a named vector, unless it has no records.
splise_result result(uint8_t outcome, const std::vector<splise_out> &records) {
    return splise_result{
        static_cast<uint8_t>(outcome), records.data(), records.size(), nullptr, 0, nullptr};
}

TEST(Elision, TextsStayInOperationsAndAttributes) {
    struct Case {
        const char *text, *tokens;
    } cases[] = {
        // Everywhere else identifiers and literals lose their text and raw flag.
        {"a r#b 1 (c [d])", "I() I() L() (I() [I()])"},
        // An operation's first tree is a `<`; everything inside keeps its text.
        {"[< a 1 >] [< [b] >] [x < y >]",
         "[P(<A) I(a) L(1) P(>A)] [P(<A) [I(b)] P(>A)] [I() P(<A) I() P(>A)]"},
        // An attribute's bracket group follows a `#` or `!` in the same group.
        {"#[a] #![b] ! [c] # x [d]",
         "P(#A) [I(a)] P(#J) P(!A) [I(b)] P(!A) [I(c)] P(#A) I() [I()]"},
        {"(#) [a] «[< r#b >]» «# [c]»", "(P(#A)) [I()] «[P(<A) I(r#b) P(>A)]» «P(#A) [I(c)]»"},
    };
    for (const Case &c : cases) {
        Lexed l = lex(c.text);
        // Works in place on the records and leaves the arena alone. A record with text length 0
        // dumps as I() or L(), which is how the expected strings show what was dropped.
        elide_texts(l.records);
        EXPECT_EQ(dump(l), c.tokens) << c.text;
    }
}

TEST(Elision, TheEngineAnswersAlike) {
    // The engine reads no text the Rust half leaves out: its answers are the same.
    const char *const sources[] = {
        "fn [<get_ x>]() {}",
        "#[doc = \"a \" x \" b\"] struct S; x",
        "#[doc = concat!(\"a\")] [<a b>]",
        "#![doc = \"a\" \"b\"] mod m {}",
        "[<r#type :upper>] [<'a b>] [<x 1u8>] [<\"a-b\" c>]",
        "[<a env!(\"A\")>] [<a env!(\"NONE\")>]",
        "«x» :: «a :: b» «1» «'a»",
        "#[«doc» = «\"x\"»] f",
        "[<>] [< a :snake >] [<1a>] [< a :nope >]",
        "a b c (d [e] {f}) «g»",
    };
    for (const char *source : sources) {
        TestHost plain, elided;
        // Only A is defined, so the list covers both a lookup that succeeds and one that is
        // refused.
        plain.env = elided.env = {{"A", "x"}};
        elided.elide = true;
        // No expected answers are written down; the two runs only have to agree, including on
        // sources the engine rejects. The elided run still renders full texts, because reading
        // goes back to the complete input table.
        Expansion a = plain.run(source), b = elided.run(source);
        EXPECT_EQ(a.outcome, b.outcome) << source;
        EXPECT_EQ(a.text, b.text) << source;
        EXPECT_EQ(a.message, b.message) << source;
        EXPECT_EQ(a.begin + a.end, b.begin + b.end) << source;
    }
}

TEST(Read, RewrittenTreesAndSpans) {
    TestHost h;
    const splise_input &in = h.start("a (b c) d");
    Calls c{h};
    uint32_t a = in.records[0].span;
    ASSERT_TRUE(c.ident("x", a));
    uint32_t x = c.token.handle;
    ASSERT_TRUE(c.literal("1y"));
    uint32_t y = c.token.handle;
    // An input record stands for its whole subtree, so the single index 1 brings in (b c). The
    // bracket group then claims the next three records, which leaves d and the colon at the top
    // level and makes four trees.
    std::vector<splise_out> records = {
        out(SPLISE_OUT_INPUT, 1), // (b c) as it came
        group(SPLISE_BRACKET, 3), // [+`x 1y], all new or host-made
        punct('+', SPLISE_JOINT),
        out(SPLISE_OUT_HOST, x),
        out(SPLISE_OUT_HOST, y, SPLISE_CALL_SITE),
        out(SPLISE_OUT_INPUT, 4, a),
        punct(':', SPLISE_JOINT, a),
    };
    Expansion e = h.read(result(SPLISE_REWRITTEN, records));
    EXPECT_EQ(e.text, "(b c) [+`x 1y] d :`");
    ASSERT_EQ(e.trees.size(), 4u);
    EXPECT_EQ(e.trees[0].origin, SPLISE_OUT_INPUT);
    EXPECT_EQ(e.trees[0].index, 1u);
    EXPECT_EQ(h.source_of(e.trees[0].span), "(b c)");
    EXPECT_EQ(h.source_of(e.trees[0].children[1].span), "c");
    EXPECT_EQ(e.trees[0].children[1].index, 3u);
    EXPECT_EQ(e.trees[1].origin, SPLISE_OUT_GROUP);
    EXPECT_EQ(e.trees[1].span, SPLISE_CALL_SITE);
    EXPECT_EQ(h.source_of(e.trees[1].span), "<call_site>");
    const std::vector<Tree> &inner = e.trees[1].children;
    EXPECT_EQ(inner[0].span, SPLISE_CALL_SITE);
    EXPECT_EQ(inner[1].origin, SPLISE_OUT_HOST);
    EXPECT_EQ(h.source_of(inner[1].span), "a"); // the span make_ident was given
    EXPECT_EQ(inner[2].span, SPLISE_CALL_SITE); // overridden
    EXPECT_EQ(inner[2].text, "1y");
    // A span in the record replaces only the location: the tree keeps the text d while its span
    // points at a.
    EXPECT_EQ(h.source_of(e.trees[2].span), "a");
    EXPECT_EQ(e.trees[2].text, "d");
    EXPECT_EQ(h.source_of(e.trees[3].span), "a");
}

TEST(Read, UnchangedAndFailed) {
    TestHost h;
    h.start("a :: b «c»");
    // An unchanged result has no records; the trees come from the input that start kept.
    Expansion e = h.read(result(SPLISE_UNCHANGED, {}));
    EXPECT_EQ(e.text, "a :: b «c»");
    ASSERT_EQ(e.trees.size(), 5u);
    EXPECT_EQ(e.trees[4].origin, SPLISE_OUT_INPUT);
    EXPECT_EQ(h.source_of(e.trees[4].span), "«c»");

    splise_result failed = result(SPLISE_FAILED, {});
    failed.message = "engine broke";
    failed.message_len = 12;
    e = h.read(failed);
    EXPECT_EQ(e.outcome, SPLISE_FAILED);
    EXPECT_EQ(e.message, "engine broke");
    EXPECT_EQ(e.text, "");
}

TEST(Read, Error) {
    TestHost h;
    const splise_input &in = h.start("x [< y >]");
    Calls c{h};
    // Record 1 is the whole bracket group, so its span covers "[< y >]" and not just the bracket.
    uint32_t x = in.records[0].span, op = in.records[1].span;
    ASSERT_TRUE(c.ident("compile_error", x));
    uint32_t ident = c.token.handle;
    ASSERT_TRUE(c.string("bad \"y\"\n"));
    uint32_t message = c.token.handle;
    std::vector<splise_out> records = {out(SPLISE_OUT_HOST, ident), punct('!', SPLISE_ALONE, x),
                                       group(SPLISE_BRACE, 1, op),
                                       out(SPLISE_OUT_HOST, message, op)};
    Expansion e = h.read(result(SPLISE_ERROR, records));
    EXPECT_EQ(e.text, R"(compile_error ! {"bad \"y\"\n"})");
    EXPECT_EQ(e.message, "bad \"y\"\n");
    EXPECT_EQ(e.begin, "x");
    EXPECT_EQ(e.end, "[< y >]");

    // The `!` must carry the same span as compile_error, because together they mark where the
    // error begins. Moving it to the operation's span alone makes the result bad.
    std::vector<splise_out> spans_differ = records;
    spans_differ[1].span = op;
    EXPECT_THROW(h.read(result(SPLISE_ERROR, spans_differ)), BadResult);
    // Dropping the `!` leaves every group complete and every index valid, so the refusal comes
    // from the shape required of an error and not from the general checks.
    std::vector<splise_out> no_bang = {records[0], records[2], records[3]};
    EXPECT_THROW(h.read(result(SPLISE_ERROR, no_bang)), BadResult);
}

TEST(Check, Problems) {
    TestHost h;
    h.start("a");
    Calls c{h};
    ASSERT_TRUE(c.ident("old"));
    uint32_t old = c.token.handle;
    h.start("(a b)");
    ASSERT_TRUE(c.ident("new"));
    uint32_t fresh = c.token.handle;
    // Span ids run on across calls: 0 is the call site, 1 the first input, and 2 to 4 are the
    // group, a and b, which gives 5. Identifiers reuse the span they are given and add none. The
    // handle range holds only fresh, so old is out of bounds.
    ResultBounds bounds{3, fresh, fresh + 1, 5};

    struct Case {
        std::vector<splise_out> records;
        const char *problem; // a part of the first problem, or "" for none
    } cases[] = {
        {{group(SPLISE_PARENTHESIS, 2), out(SPLISE_OUT_INPUT, 2), group(SPLISE_NONE, 1),
          out(SPLISE_OUT_HOST, fresh), punct('\'', SPLISE_JOINT, 4)},
         ""},
        {{group(SPLISE_PARENTHESIS, 2), out(SPLISE_OUT_INPUT, 2)},
         "record 0: group lacks 1 children"},
        {{group(SPLISE_PARENTHESIS, 1), group(SPLISE_BRACE, 1)}, "record 1: group lacks 1"},
        {{out(SPLISE_OUT_INPUT, 3)}, "input index 3 out of range"},
        {{out(SPLISE_OUT_HOST, old)}, "not made in this call"},
        {{out(SPLISE_OUT_HOST, fresh + 1)}, "not made in this call"},
        {{out(SPLISE_OUT_INPUT, 0, 5)}, "unknown span id 5"},
        {{punct('_', SPLISE_ALONE)}, "illegal punct"},
        {{punct('a', SPLISE_ALONE)}, "illegal punct"},
        {{punct('+', 2)}, "unknown spacing"},
        {{group(4, 0)}, "unknown delimiter"},
        {{out(4)}, "unknown kind 4"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> problems =
            check_result(result(SPLISE_REWRITTEN, k.records), bounds);
        // An empty string marks the row that must pass. Streaming problems[0] there is harmless,
        // since the test macro evaluates the message only on failure.
        if (*k.problem == 0) {
            EXPECT_TRUE(problems.empty()) << problems[0];
        } else {
            ASSERT_FALSE(problems.empty()) << k.problem;
            EXPECT_NE(problems[0].find(k.problem), std::string::npos) << problems[0];
        }
    }
    EXPECT_FALSE(check_result(result(4, {}), bounds).empty());
    EXPECT_FALSE(check_result(result(SPLISE_FAILED, {}), bounds).empty());
    EXPECT_THROW(h.read(result(SPLISE_REWRITTEN, {out(SPLISE_OUT_HOST, old)})), BadResult);

    // A host call against the ABI is refused and makes the result bad.
    EXPECT_FALSE(c.ident("a", 999));
    // An unchanged result is well-formed in itself, so only the recorded misuse can cause this
    // throw. It lasts until the next start, which is why this check comes at the end.
    EXPECT_THROW(h.read(result(SPLISE_UNCHANGED, {})), BadResult);
}

TEST(Run, RendersWhatTheEngineReturns) {
    TestHost h;
    Expansion e = h.run("a :: b [c] 'x");
    EXPECT_NE(e.outcome, SPLISE_ERROR);
    EXPECT_NE(e.outcome, SPLISE_FAILED);
    EXPECT_EQ(e.text, "a :: b [c] 'x");
    // The trees are a, two colons, b, the group, the quote and x, so index 4 is the bracket group.
    ASSERT_EQ(e.trees.size(), 7u);
    EXPECT_EQ(h.source_of(e.trees[4].span), "[c]");
    // The input is lexed before the engine is called, so bad notation surfaces as LexError and not
    // as a bad result.
    EXPECT_THROW(h.run("(a"), LexError);
}

} // namespace
} // namespace splise::test
