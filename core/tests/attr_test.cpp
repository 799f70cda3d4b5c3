// Attribute values joined into one string literal: the shapes that qualify, the
// joining of the pieces, the spans of what is made, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../attr.h"
#include "../host.h"
#include "../literal.h"
#include "../macro_call.h"
#include "test_host.h"

namespace splise::test {
namespace {

// The rendering of `source`, so that expectations are written in the input notation.
std::string norm(std::string_view source) {
    Lexed lexed = lex(source);
    return render(trees_of(lexed.input()));
}

// ---- Through the whole engine ----

struct Join {
    // A pair of source texts for the tables below. Inside this namespace the plain name `Join`
    // means this pair, so the buffers that the engine joins with have to be written
    // `segment::Join`.
    const char *input;
    const char *expected;
};

// The array length is deduced, so a table can grow without a count to keep in step. Each case gets
// its own host, which keeps recorded calls and source text from one case out of the next, and
// EXPECT lets the remaining cases run after a failure.
template <size_t N> void expect_joined(const Join (&cases)[N]) {
    for (const Join &c : cases) {
        TestHost host;
        Expansion e = host.run(c.input);
        // The message is printed with the outcome because a case that ends in an error has its
        // reason there and not in the text.
        EXPECT_EQ(e.outcome, SPLISE_REWRITTEN) << c.input << "\n  message: " << e.message;
        EXPECT_EQ(e.text, norm(c.expected)) << c.input;
    }
}

// A modifier acts on the piece just before it: in `"x" y:upper` only `y` changes, giving `xY`. An
// apostrophe moves to the front, so `"a" 'b` becomes `'ab`. An operation that is the whole value
// is replaced by its identifier and not quoted: `[<a b>]` gives `ab`, while `"x" [<a b>]` gives
// `"xab"`.
TEST(AttrJoin, NameValueValuesBecomeOneLiteral) {
    const Join cases[] = {
        {R"(#[doc = "a" "b"] fn f() {})", R"(#[doc = "ab"] fn f() {})"},
        {R"(#![doc = "a" "b"])", R"(#![doc = "ab"])"},
        {R"(mod m { #[doc = "a" "b"] fn f() {} })", R"(mod m { #[doc = "ab"] fn f() {} })"},
        {R"(#[doc = "Creates a new " «Point» " value."])",
         R"(#[doc = "Creates a new Point value."])"},
        {R"(#[doc = "x" «««y»»»])", R"(#[doc = "xy"])"},
        {R"(#[doc = "x" [<a b>]])", R"(#[doc = "xab"])"},
        {R"(#[doc = [<a b>]])", R"(#[doc = ab])"},
        {R"(#[foo = "a" "b"])", R"(#[foo = "ab"])"},
        {R"(#[a::b = "x" y])", R"(#[a::b = "xy"])"},
        {R"(#[::doc = "a" "b"])", R"(#[::doc = "ab"])"},
        {R"(#[::a::b = "x" "y"])", R"(#[::a::b = "xy"])"},
        {R"(#[doc = "a" :upper])", R"(#[doc = "A"])"},
        {R"(#[doc = "x" y:upper])", R"(#[doc = "xY"])"},
        {R"(#[doc = "a\n" "b"])", R"(#[doc = "a\nb"])"},
        {R"(#[doc = "a\u{e9}" "b"])", R"(#[doc = "a\u{e9}b"])"},
        {R"(#[doc = r"a\b" "c"])", R"(#[doc = "a\\bc"])"},
        {R"(#[doc = r#"say "hi""# x])", R"(#[doc = "say \"hi\"x"])"},
        {R"(#[doc = r"it's	é" "a"])", R"(#[doc = "it\'s\t\u{e9}a"])"},
        {R"(#[doc = r"é" "a"])", R"(#[doc = "\u{e9}a"])"},
        {R"(#[doc = "é" "a"])", R"(#[doc = "éa"])"},
        {R"(#[doc = c"a\n" "b"])", R"(#[doc = "a\nb"])"},
        {R"(#[doc = cr"a\b" "c"])", R"(#[doc = "a\\bc"])"},
        {R"(#[doc = cr#"q"é"# x])", R"(#[doc = "q\"\u{e9}x"])"},
        {R"(#[doc = "x" 1])", R"(#[doc = "x1"])"},
        {R"(#[doc = "x" 1u8 2.5])", R"(#[doc = "x1u82.5"])"},
        {R"(#[doc = "x" r#type])", R"(#[doc = "xtype"])"},
        {R"(#[doc = "a" 'b])", R"(#[doc = "'ab"])"},
        {R"(#[doc = "a" \' "b"])", R"(#[doc = "'ab"])"},
        {R"(#[doc = x _])", R"(#[doc = "x_"])"},
    };
    expect_joined(cases);
}

// Entries are joined one by one at whatever depth they stand, and everything around them stays,
// including empty entries: `(, doc = "x" "y",)` keeps both its leading and its trailing comma. Two
// entries of one list can both be rewritten, as in the `cfg_attr` case.
TEST(AttrJoin, ListEntriesAreJoined) {
    const Join cases[] = {
        {R"(#[outer(x, doc = "a" "b")])", R"(#[outer(x, doc = "ab")])"},
        {R"(#[a(b(doc = "x" "y"))])", R"(#[a(b(doc = "xy"))])"},
        {R"(#[a(b(c, d), doc = "x" "y")])", R"(#[a(b(c, d), doc = "xy")])"},
        {R"(#[a(, doc = "x" "y",)])", R"(#[a(, doc = "xy",)])"},
        {R"(#[a(doc = "x" "y", , z)])", R"(#[a(doc = "xy", , z)])"},
        {R"(#[cfg_attr(test, doc = "a" "b", doc = "c" «d»)])",
         R"(#[cfg_attr(test, doc = "ab", doc = "cd")])"},
        {R"(#[a::b(doc = "x" "y")])", R"(#[a::b(doc = "xy")])"},
        {R"(#[::a(doc = "x" "y")])", R"(#[::a(doc = "xy")])"},
        {R"(#[a(b(c), d(e = "x" "y"), f = 1)])", R"(#[a(b(c), d(e = "xy"), f = 1)])"},
    };
    expect_joined(cases);
}

// A value holding a macro call among other pieces becomes `::core::concat!` of the
// calls as they came and of one literal for each run of the other pieces.
TEST(AttrJoin, MacroCallsAmongThePieces) {
    // A call ends the run before it and the next other piece starts a new one. In `"a" m!(b) "c" d
    // 1` the runs are `a` and `cd1`, so three arguments result. Two adjacent calls have no run
    // between them, and no empty literal is put there.
    const Join cases[] = {
        {R"(#[doc = "a" env!("X")])", R"(#[doc = ::core::concat!("a", env!("X"))])"},
        {R"(#[doc = "Wraps `" stringify!(«Vec<u8>») "` as " [<FieldName:snake>] "."])",
         R"(#[doc = ::core::concat!("Wraps `", stringify!(«Vec<u8>»), "` as field_name.")])"},
        {R"(#[doc = stringify!(a) "b"])", R"(#[doc = ::core::concat!(stringify!(a), "b")])"},
        {R"(#[doc = "a" m!(b) "c" d 1])", R"(#[doc = ::core::concat!("a", m!(b), "cd1")])"},
        {R"(#[doc = "x" y:upper m!() "z" :upper])", R"(#[doc = ::core::concat!("xY", m!(), "Z")])"},
        {R"(#[doc = m!(x) n!(y)])", R"(#[doc = ::core::concat!(m!(x), n!(y))])"},
        {R"(#[doc = a::b!() c])", R"(#[doc = ::core::concat!(a::b!(), "c")])"},
        {R"(#[doc = ::a::b![x] c])", R"(#[doc = ::core::concat!(::a::b![x], "c")])"},
        {R"(#[doc = m!{x} r#c])", R"(#[doc = ::core::concat!(m!{x}, "c")])"},
        {R"(#[doc = r#m!(x) c])", R"(#[doc = ::core::concat!(r#m!(x), "c")])"},
        {R"(#[doc = "a" include_str!("x.md")])",
         R"(#[doc = ::core::concat!("a", include_str!("x.md"))])"},
        // A macro variable holding a macro call, and one holding a piece.
        {R"(#[doc = "a" «stringify!(b)»])", R"(#[doc = ::core::concat!("a", «stringify!(b)»)])"},
        {R"(#[doc = ««m!(b)»» «c»])", R"(#[doc = ::core::concat!(««m!(b)»», "c")])"},
        // Each run is joined by itself: an apostrophe goes to the front of its own run.
        {R"(#[doc = 'a m!() 'b c])", R"(#[doc = ::core::concat!("'a", m!(), "'bc")])"},
        {R"(#[doc = "a\n" m!() r"\"])", R"(#[doc = ::core::concat!("a\n", m!(), "\\")])"},
        // Inside the call, an operation is replaced as anywhere else.
        {R"(#[doc = "a" stringify!([<b c>])])", R"(#[doc = ::core::concat!("a", stringify!(bc))])"},
        {R"(#![doc = "a" m!()])", R"(#![doc = ::core::concat!("a", m!())])"},
        {R"(#[a::b = "a" m!()])", R"(#[a::b = ::core::concat!("a", m!())])"},
        // Entries of lists.
        {R"(#[cfg_attr(feature = "x", doc = "a" stringify!(b))])",
         R"(#[cfg_attr(feature = "x", doc = ::core::concat!("a", stringify!(b)))])"},
        {R"(#[a(b(doc = m!() "x"), c = "y" "z")])",
         R"(#[a(b(doc = ::core::concat!(m!(), "x")), c = "yz")])"},
    };
    expect_joined(cases);

    // A value that is one call needs no joining. This also makes the rewriting stable: the
    // `::core::concat!(...)` that it produces is itself such a value, so a second pass leaves it
    // as it is.
    const char *unchanged[] = {
        // a macro call and nothing else
        R"(#[doc = stringify!(a)])",
        R"(#[doc = ::core::concat!("a", "b")])",
        R"(#[doc = «stringify!(a)»])",
        R"(#[a(doc = m!(x))])",
        // no macro call, or a piece that is neither a call nor string-like
        R"(#[doc = "a" m!])",
        R"(#[doc = "a" m! «x»])",
        R"(#[doc = "a" m! !(x)])",
        R"(#[doc = "a" «a::b»!(x)])",
        R"(#[doc = "a" 1!(x)])",
        R"(#[doc = "a" ::!(x)])",
        R"(#[doc = "a" a::!(x)])",
        R"(#[doc = "a" :::m!(x)])",
        R"(#[doc = "a" m!(x)(y)])",
        R"(#[doc = "a" m!(x) + "b"])",
        R"(#[doc = "a" «m!(x) y»])",
        R"(#[doc = b"a" m!(x)])",
        R"(#[doc = m!(x) 'c'])",
        R"(#[outer[doc = "a" m!(x)]])",
        // after an Alone `:` or a `'`, an identifier is a modifier's or a lifetime's name
        R"(#[doc = "a" :kebab!()])",
        R"(#[doc = x!() :stringify!(y)])",
        R"(#[doc = "a" 'm!(x)])",
        R"(#[a(doc = "a" : m!())])",
    };
    for (const char *c : unchanged) {
        TestHost host;
        Expansion e = host.run(c);
        EXPECT_EQ(e.outcome, SPLISE_UNCHANGED) << c << "\n  gave: " << e.text << e.message;
    }
}

// A shape that does not qualify is no error: the outcome is SPLISE_UNCHANGED and the tokens are
// left to whoever reads them next. One unfit tree is enough to leave a whole value alone, even
// among pieces that would join.
TEST(AttrJoin, OtherShapesPassThrough) {
    // An invisible group counts as a piece when it comes down to one string-like tree, which is
    // why `«a b» "c"` and `«» "c"` are left alone here while `"c" «d»` is joined above.
    const char *cases[] = {
        // values that are a single tree, empty, or hold a tree that is not string-like
        R"(#[doc = "a"])",
        R"(#[doc = x])",
        R"(#[doc =])",
        R"(#[doc])",
        R"(#[])",
        R"(#[doc = "a" + "b"])",
        R"(#[doc = b"a" "b"])",
        R"(#[doc = br"a" "b"])",
        R"(#[doc = 'a' "b"])",
        R"(#[doc = "a" b'c'])",
        R"(#[doc = "a" ::b])",
        R"(#[doc = "a" :`b])",
        R"(#[doc = "a" \_])",
        R"(#[doc == "a" "b"])",
        R"(#[doc = «a b» "c"])",
        R"(#[doc = «» "c"])",
        R"(#[doc = ««a» b» "c"])",
        R"(#[doc = (a) "b"])",
        R"(#[doc = [a] "b"])",
        R"(#[doc = {a} "b"])",
        // paths that do not qualify
        R"(#[:doc = "a" "b"])",
        R"(#[:::doc = "a" "b"])",
        R"(#[doc:: = "a" "b"])",
        R"(#[a:b = "a" "b"])",
        R"(#[= "a" "b"])",
        R"(#[::= "a" "b"])",
        R"(#["doc" = "a" "b"])",
        R"(#[a b = "a" "b"])",
        R"(#[«doc» = "a" "b"])",
        R"(#[a::b::c])",
        // lists that do not qualify, or whose entries do not
        R"(#[outer(x, doc = "a")])",
        R"(#[derive(Debug)])",
        R"(#[outer()])",
        R"(#[outer(,)])",
        R"(#[outer(doc = "a" "b") extra])",
        R"(#[outer(a)(b)])",
        R"(#[outer[doc = "a" "b"]])",
        R"(#[outer{doc = "a" "b"}])",
        R"(#[(doc = "a" "b")])",
        R"(#[::(doc = "a" "b")])",
        R"(#[a::(doc = "a" "b")])",
        R"(#[a(b(c(doc = "x")))])",
        R"(#[a((doc = "x" "y"))])",
        // not attributes
        R"(doc = "a" "b")",
        R"([doc = "a" "b"])",
        R"(#{doc = "a" "b"})",
        R"(#(doc = "a" "b"))",
    };
    for (const char *c : cases) {
        TestHost host;
        Expansion e = host.run(c);
        EXPECT_EQ(e.outcome, SPLISE_UNCHANGED) << c << "\n  gave: " << e.text << e.message;
    }
}

// Walks down a path of child indexes: the first at the top level, the rest in groups.
const Tree &at(const std::vector<Tree> &trees, size_t first, const std::vector<size_t> &rest = {}) {
    // Indexes are checked by `at()`, so a tree that is missing throws and fails the test instead
    // of reading past the end. The reference points into `trees`: once the Expansion holding them
    // is assigned anew, references taken earlier must not be used.
    const Tree *t = &trees.at(first);
    for (size_t i : rest)
        t = &t->children.at(i);
    return *t;
}

// Index 0 at the top level is the `#` and 1 the bracket group; inside it `doc`, `=` and the value
// are 0, 1 and 2. The origin tells how each tree was made: by the host, as a rebuilt group, or
// copied from the input.
TEST(AttrJoin, SpansOfWhatIsMade) {
    TestHost host;
    Expansion e = host.run(R"(#[doc = "a" "b"])");
    const Tree &literal = at(e.trees, 1, {2});
    EXPECT_EQ(literal.origin, SPLISE_OUT_HOST);
    EXPECT_EQ(host.source_of(literal.span), R"([doc = "a" "b"])");
    EXPECT_EQ(at(e.trees, 1).origin, SPLISE_OUT_GROUP);
    EXPECT_EQ(host.source_of(at(e.trees, 1).span), R"([doc = "a" "b"])");
    EXPECT_EQ(at(e.trees, 1, {0}).origin, SPLISE_OUT_INPUT); // `doc` and `=` as they came
    EXPECT_EQ(at(e.trees, 1, {1}).origin, SPLISE_OUT_INPUT);

    // A list: the new group has the span of the group holding it, the literal that of its list.
    e = host.run(R"(#[a(b(c), x(doc = "x" "y"))])");
    // The path {1} skips the `a` and lands on its parenthesis group. That group had to be rebuilt
    // because something below it changed, even though its own direct entries include an untouched
    // one.
    const Tree &outer = at(e.trees, 1, {1});
    EXPECT_EQ(outer.origin, SPLISE_OUT_GROUP);
    EXPECT_EQ(host.source_of(outer.span), R"([a(b(c), x(doc = "x" "y"))])");
    EXPECT_EQ(at(e.trees, 1, {1, 1}).origin, SPLISE_OUT_INPUT); // the unchanged entry b(c)
    EXPECT_EQ(at(e.trees, 1, {1, 1}).delimiter, SPLISE_PARENTHESIS);
    EXPECT_EQ(at(e.trees, 1, {1, 2}).origin, SPLISE_OUT_INPUT); // the `,`
    // Counted in trees, the list is `b`, `(c)`, `,`, `x` and `(doc = ...)`, so index 4 is the
    // group after `x`.
    const Tree &inner = at(e.trees, 1, {1, 4});
    EXPECT_EQ(inner.origin, SPLISE_OUT_GROUP);
    EXPECT_EQ(host.source_of(inner.span), R"((b(c), x(doc = "x" "y")))");
    // The literal takes the span of the list it stands in, one level further in than the span that
    // the rebuilt group around it was given.
    const Tree &joined = at(e.trees, 1, {1, 4, 2});
    EXPECT_EQ(joined.text, R"("xy")");
    EXPECT_EQ(host.source_of(joined.span), R"((doc = "x" "y"))");
}

TEST(AttrJoin, SpansOfAConcatCall) {
    TestHost host;
    Expansion e = host.run(R"(#[doc = "a" m!(x) b])");
    // The rest of the test indexes into the result, so it must stop here when the expansion did
    // not succeed.
    ASSERT_EQ(e.outcome, SPLISE_REWRITTEN) << e.message;
    const Tree &bracket = at(e.trees, 1);
    ASSERT_EQ(bracket.children.size(), 10u); // doc = : : core : : concat ! (...)
    EXPECT_EQ(at(e.trees, 1, {0}).origin, SPLISE_OUT_INPUT);
    EXPECT_EQ(at(e.trees, 1, {1}).origin, SPLISE_OUT_INPUT);
    // The path and the group are the macro's own: the call site located at the attribute.
    for (size_t i = 2; i < 10; ++i) {
        const Tree &t = at(e.trees, 1, {i});
        EXPECT_EQ(host.source_of(t.span), R"([doc = "a" m!(x) b])") << i;
        EXPECT_TRUE(t.located) << i;
        EXPECT_NE(t.origin, SPLISE_OUT_INPUT) << i;
    }
    EXPECT_EQ(at(e.trees, 1, {4}).text, "core");
    EXPECT_EQ(at(e.trees, 1, {7}).text, "concat");
    // The first `:` must be Joint and the second Alone for the two to read as one `::` followed by
    // `core`.
    EXPECT_EQ(at(e.trees, 1, {2}).spacing, SPLISE_JOINT);
    EXPECT_EQ(at(e.trees, 1, {3}).spacing, SPLISE_ALONE);
    const Tree &group = at(e.trees, 1, {9});
    EXPECT_EQ(group.delimiter, SPLISE_PARENTHESIS);
    // The arguments by index: `"a"` is 0, the first comma 1, `m`, `!` and `(x)` are 2 to 4, the
    // second comma 5 and `"b"` 6.
    ASSERT_EQ(group.children.size(), 7u); // "a" , m ! (x) , "b"
    // Each literal has the span of the attribute, as a joined value has.
    EXPECT_EQ(host.source_of(group.children[0].span), R"([doc = "a" m!(x) b])");
    EXPECT_EQ(host.source_of(group.children[6].span), R"([doc = "a" m!(x) b])");
    // Literals and commas show the same source text but get there differently. A literal has the
    // attribute's span itself, while a comma has the call site's span moved to that place, and
    // `located` is what tells them apart.
    EXPECT_FALSE(group.children[0].located);
    EXPECT_EQ(host.source_of(group.children[1].span), R"([doc = "a" m!(x) b])");
    EXPECT_TRUE(group.children[1].located);
    // The call as it came, each tree with its own span.
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(group.children[i].origin, SPLISE_OUT_INPUT) << i;
        EXPECT_FALSE(group.children[i].located) << i;
    }
    EXPECT_EQ(host.source_of(group.children[4].span), "(x)");

    // In a list, the literals get the span of the list's group.
    e = host.run(R"(#[cfg_attr(x, doc = m!() "y")])");
    ASSERT_EQ(e.outcome, SPLISE_REWRITTEN) << e.message;
    // In the list, `x`, `,`, `doc` and `=` take indexes 0 to 3, the seven trees of
    // `::core::concat` and its `!` take 4 to 10, and the argument group is 11. Within that group
    // `m`, `!`, `()` and the comma come before `"y"` at 4.
    const Tree &entry_group = at(e.trees, 1, {1, 11});
    EXPECT_EQ(host.source_of(entry_group.children.at(4).span), R"((x, doc = m!() "y"))");
    // And so does the concat! call's own path and group, located there.
    EXPECT_EQ(host.source_of(entry_group.span), R"((x, doc = m!() "y"))");
    EXPECT_TRUE(entry_group.located);
    EXPECT_EQ(host.source_of(at(e.trees, 1, {1, 4}).span), R"((x, doc = m!() "y"))");
    EXPECT_TRUE(at(e.trees, 1, {1, 4}).located);
}

TEST(AttrJoin, ValuesOfEscapedAndRawPiecesAgree) {
    const char *pairs[][2] = {
        {R"(#[doc = r"é\" "a"])", R"(#[doc = "é\\" "a"])"},
        {R"(#[doc = r#"a"b"# "c"])", R"(#[doc = "a\"b" "c"])"},
        {R"(#[doc = cr"	" "x"])", R"(#[doc = c"\t" "x"])"},
    };
    for (const auto &pair : pairs) {
        TestHost host;
        Expansion raw = host.run(pair[0]);
        Expansion plain = host.run(pair[1]);
        std::optional<std::string> a = string_value(at(raw.trees, 1, {2}).text);
        std::optional<std::string> b = string_value(at(plain.trees, 1, {2}).text);
        // Both optionals must hold a value before they are dereferenced; a joined text that does
        // not parse as a string literal stops the test here.
        ASSERT_TRUE(a && b) << pair[0];
        EXPECT_EQ(*a, *b) << pair[0];
    }
}

// `begin` and `end` are the source texts of the first and the last token that the error covers.
// They are equal when it points at one token, and differ for a modifier, which runs from the `:`
// to its name.
struct Failure {
    const char *input;
    const char *message;
    const char *begin;
    const char *end;
};

// The host is passed in so that the caller can look at its recorded calls afterwards. The ASSERT
// leaves this helper and not the test that called it, so a loop over cases goes on.
void expect_failure(const Failure &c, TestHost &host) {
    Expansion e = host.run(c.input);
    ASSERT_EQ(e.outcome, SPLISE_ERROR) << c.input << "\n  gave: " << e.text;
    EXPECT_EQ(e.message, c.message) << c.input;
    EXPECT_EQ(e.begin, c.begin) << c.input;
    EXPECT_EQ(e.end, c.end) << c.input;
}

void expect_failure(const Failure &c) {
    TestHost host;
    expect_failure(c, host);
}

// The first error in source order is the one reported: `:nope` in one entry hides `:bad` in the
// next, and in `"a" :nope m!() :upper` it hides the modifier after the call. After a call the
// modifier's name does not matter, so `m!() :nope` gets the message about the call and not
// "unsupported modifier".
TEST(AttrJoin, ErrorsOfThePieces) {
    // A `:` followed by something other than an identifier is reported at that following token.
    // With nothing after it, at the end of the value or of an invisible group, the `:` itself is
    // reported.
    const Failure cases[] = {
        {R"(#[doc = "a" : "b"])", "expected identifier after `:`", R"("b")", R"("b")"},
        {R"(#[doc = "a" "b" :])", "expected identifier after `:`", ":", ":"},
        {R"(#[doc = "a" «:»])", "expected identifier after `:`", ":", ":"},
        {R"(#[doc = "a" :nope])", "unsupported modifier", ":", "nope"},
        {R"(#[doc = :lower "a"])", "unexpected modifier", ":", "lower"},
        {R"(#[doc = 'a 'b])", "unexpected lifetime", "'", "'"},
        {R"(#[a(doc = "x" :nope, doc = "y" :bad)])", "unsupported modifier", ":", "nope"},
        {R"(#[a(b(c(doc = "x" :nope)), d = "y" "z")])", "unsupported modifier", ":", "nope"},
        // The text of a macro call is not known when the value is joined.
        {R"(#[doc = "a" stringify!(b) :upper])", "a modifier cannot follow a macro call", ":",
         "upper"},
        {R"(#[doc = m!() :nope "c"])", "a modifier cannot follow a macro call", ":", "nope"},
        {R"(#[doc = «m!()» :raw])", "a modifier cannot follow a macro call", ":", "raw"},
        {R"(#[cfg_attr(x, doc = "a" m![] :snake)])", "a modifier cannot follow a macro call", ":",
         "snake"},
        {R"(#[doc = "a" :nope m!() :upper])", "unsupported modifier", ":", "nope"},
        {R"(#[doc = m!() :lower "a"])", "a modifier cannot follow a macro call", ":", "lower"},
        {R"(#[doc = m!() "a" : "b"])", "expected identifier after `:`", R"("b")", R"("b")"},
        {R"(#[doc = m!() 'a 'b])", "unexpected lifetime", "'", "'"},
    };
    for (const Failure &c : cases)
        expect_failure(c);
}

// Modifiers work on the source text of a literal, escapes included: `"a\n" :upper` turns `\n` into
// `\N`, which is no escape. The message quotes the joined text with its own escaping, hence
// `"A\\N"`. For a literal with a suffix the result is as if its first and last characters were
// dropped: `"a"x` leaves `a"`, and `"a"b"` is no single literal.
TEST(AttrJoin, JoinedTextThatIsNoStringLiteral) {
    // The host is not asked to read these: its lexer would report them itself.
    const Failure cases[] = {
        {R"(#[doc = "a\n" :upper])", R"(`"A\\N"` is not a valid string literal)",
         R"([doc = "a\n" :upper])", R"([doc = "a\n" :upper])"},
        {R"(#[doc = "\u{e9}" :upper])", R"(`"\\U{E9}"` is not a valid string literal)",
         R"([doc = "\u{e9}" :upper])", R"([doc = "\u{e9}" :upper])"},
        {R"(#[doc = "a"x "b"])", R"(`"a\"b"` is not a valid string literal)", R"([doc = "a"x "b"])",
         R"([doc = "a"x "b"])"},
        {R"(#[doc = "a" "b"x])", R"(`"ab\""` is not a valid string literal)", R"([doc = "a" "b"x])",
         R"([doc = "a" "b"x])"},
        {R"(#[doc = c"\xFF" "b"])", R"(`"\\xFFb"` is not a valid string literal)",
         R"([doc = c"\xFF" "b"])", R"([doc = c"\xFF" "b"])"},
        {R"(#[a(b, doc = "\t" :upper)])", R"(`"\\T"` is not a valid string literal)",
         R"((b, doc = "\t" :upper))", R"((b, doc = "\t" :upper))"},
        {R"(#[doc = m!() "\t" :upper])", R"(`"\\T"` is not a valid string literal)",
         R"([doc = m!() "\t" :upper])", R"([doc = m!() "\t" :upper])"},
    };
    for (const Failure &c : cases) {
        // A new host for each case, because the call counts below are meant for one run and would
        // otherwise add up over the table.
        TestHost host;
        expect_failure(c, host);
        EXPECT_EQ(host.calls(Call::LiteralFromStr), 0u) << c.input;
        EXPECT_EQ(host.calls(Call::StringLiteral), 1u) << c.input; // the message's own
    }
}

TEST(AttrJoin, RefusalOfTheHostIsReported) {
    TestHost host;
    // The joined `"ab"` is a valid literal, so the error can come only from the host's refusal,
    // and it is reported like a text that does not qualify, at the attribute.
    host.refuse_next(Call::StringLiteral);
    Expansion e = host.run(R"(#[doc = "a" "b"])");
    ASSERT_EQ(e.outcome, SPLISE_ERROR);
    EXPECT_EQ(e.message, R"(`"ab"` is not a valid string literal)");
    EXPECT_EQ(e.begin, R"([doc = "a" "b"])");

    // `core` and `concat` are identifiers that the engine has to make, whereas `m` is copied from
    // the input. No text of the user's is at fault here, so the message speaks of the engine's
    // token and is merely placed at the attribute.
    host.refuse_next(Call::MakeIdent);
    e = host.run(R"(#[doc = "a" m!()])");
    ASSERT_EQ(e.outcome, SPLISE_ERROR);
    EXPECT_EQ(e.message, "splise: the compiler refused a token that the macro engine made");
    EXPECT_EQ(e.begin, R"([doc = "a" m!()])");
}

// One engine call whose result is looked at record by record: the test host's reader
// and renderer recurse over nesting, and deep outputs are read here without them.
struct Call1 {
    // The object owns the result and releases it once, in its destructor. Use it in place and do
    // not copy it, since a copy would hold the same records and release them too.
    splise_result result;
    Call1(TestHost &host, const std::string &source) : result(host.expand(host.start(source))) {}
    ~Call1() { splise_free(&result); }
};

// Ten thousand levels are meant to show that the engine's work on nested lists does not use call
// stack per level. Each call sits in its own block, so its result is freed before the next run on
// the same host begins.
TEST(AttrJoin, DeeplyNestedLists) {
    const size_t depth = 10000;
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
        open += "a(";
        close += ")";
    }
    TestHost host;
    {
        Call1 call(host, "#[" + open + R"(doc = "x" "y")" + close + "]");
        const splise_result &r = call.result;
        ASSERT_EQ(r.outcome, SPLISE_REWRITTEN);
        // `#`, the bracket, `a` and a new group per level, then `doc`, `=` and the literal.
        ASSERT_EQ(r.count, 2 + 2 * depth + 3);
        // Record 0 is `#`, 1 the bracket, 2 the outermost `a` and 3 the first rebuilt group, whose
        // span is that of the bracket holding it. The last three records are `doc`, `=` and the
        // literal, so count - 4 is the innermost group, with the span of the list one level out.
        EXPECT_EQ(r.records[3].kind, SPLISE_OUT_GROUP);
        EXPECT_EQ(host.source_of(r.records[3].span).substr(0, 4), "[a(a");
        EXPECT_EQ(host.source_of(r.records[r.count - 4].span).substr(0, 4), "(a(d");
        EXPECT_EQ(r.records[r.count - 1].kind, SPLISE_OUT_HOST);
        EXPECT_EQ(host.source_of(r.records[r.count - 1].span), R"((doc = "x" "y"))");
    }
    {
        Call1 call(host, "#[" + open + R"(doc = "x")" + close + "]");
        EXPECT_EQ(call.result.outcome, SPLISE_UNCHANGED);
    }
    {
        Call1 call(host, "#[" + open + R"(doc = "x" :nope)" + close + "]");
        ASSERT_EQ(call.result.outcome, SPLISE_ERROR);
        EXPECT_EQ(host.read(call.result).message, "unsupported modifier");
    }
}

// ---- The functions themselves ----

// One call of expand_attr on the contents of the bracket group that `source` is.
struct Direct {
    // `input` points to what this host started, so the host is a member and lives as long as the
    // pointer. `modified` goes in with the caller's earlier value and comes out as expand_attr
    // left it.
    TestHost test;
    const splise_input *input = nullptr;
    bool modified = false;
    bool ok = false;
    bool same = false; // nothing was written: the contents stay as they came
    std::string text;  // the result rendered

    Direct(std::string_view source, bool modified_before) : modified(modified_before) {
        input = &test.start(source);
        Records walked, out;
        Tokens made;
        Invocation host(*input, test.host(), walked, made);
        // Record 0 is the bracket group itself; the contents run from record 1 to the end of the
        // table.
        Trees contents(host, Table::Input, 1, static_cast<uint32_t>(input->count));
        segment::Join join;
        Error error;
        uint32_t count = 0;
        ok = attr::expand_attr(host, contents, Span{input->records[0].span}, modified, out, count,
                               join, error);
        // On failure `same` stays false and `text` empty, which is not a statement about the
        // contents. Check `ok` before reading either.
        if (!ok) return;
        same = out.empty();
        splise_result result{};
        result.outcome = SPLISE_REWRITTEN;
        // The result borrows the records of `out`, which is a local. It is therefore rendered to
        // text before the constructor ends, and it is not handed to splise_free.
        result.records = out.data();
        result.count = out.size();
        if (!same) text = render(test.read(result).trees);
    }
};

TEST(ExpandAttr, FlagIsSetOnlyForRewrittenContents) {
    const char *unchanged[] = {R"([doc = "a"])", R"([outer(x, doc = "a")])", R"([a(b(c))])",
                               R"([doc = "a" + "b"])", R"([])"};
    for (const char *c : unchanged) {
        // Run with both earlier values to show that an unchanged attribute leaves the flag alone:
        // false stays false, and a true set by an earlier attribute is not cleared.
        for (bool before : {false, true}) {
            Direct d(c, before);
            ASSERT_TRUE(d.ok) << c;
            EXPECT_EQ(d.modified, before) << c;
            EXPECT_TRUE(d.same) << c;
        }
    }
    const Join rewritten[] = {
        {R"([doc = "a" "b"])", R"([doc = "ab"])"},
        {R"([a(b(c), d(doc = "x" "y"))])", R"([a(b(c), d(doc = "xy"))])"},
    };
    for (const Join &c : rewritten) {
        Direct d(c.input, false);
        ASSERT_TRUE(d.ok) << c.input;
        EXPECT_TRUE(d.modified) << c.input;
        EXPECT_FALSE(d.same) << c.input;
        // The output holds the contents without their group, so the brackets are put back before
        // the comparison.
        EXPECT_EQ("[" + d.text + "]", norm(c.expected)) << c.input;
    }
}

TEST(DoSpliseNameValueAttr, ContentsOfAnotherShapePassThrough) {
    // Shapes that expand_attr never hands over: no `=` where prefix_len says, or a `>`.
    struct Case {
        const char *contents;
        // The number of trees before the `=`. For `doc = ...` the fitting value is 1; 0 points at
        // `doc` itself, and 3 lies past the end of the two trees of `doc =`, which must be noticed
        // and not read.
        uint32_t prefix_len;
    } cases[] = {{"doc", 0},
                 {"doc =", 3},
                 {"doc = a b", 0},
                 {R"(doc = "a" > "b")", 1},
                 {R"(doc = "a" > m!())", 1},
                 {R"(doc = m!() "a" > "b")", 1},
                 {"doc = m!(x)", 1}};
    for (const Case &c : cases) {
        TestHost test;
        const splise_input &input = test.start(c.contents);
        Records walked, out;
        Tokens made;
        Invocation host(input, test.host(), walked, made);
        Trees contents(host, Table::Input, 0, static_cast<uint32_t>(input.count));
        segment::Join join;
        Error error;
        uint32_t count = 0;
        ASSERT_TRUE(attr::do_splise_name_value_attr(host, contents, Span{}, c.prefix_len, out,
                                                    count, join, error))
            << c.contents;
        // The contents again, each tree as it came.
        std::vector<uint32_t> trees;
        // skip() steps over a whole tree, so a group counts once and its contents not at all. For
        // `doc = m!(x)` the positions are 0 to 4, and the `x` at 5 is not listed, since copying
        // the group carries it along.
        for (Trees it = contents; !it.at_end(); it.skip())
            trees.push_back(it.pos());
        // Must hold before the loop below, which uses one index for both `out` and `trees`.
        ASSERT_EQ(out.size(), trees.size()) << c.contents;
        EXPECT_EQ(count, trees.size()) << c.contents;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].kind, SPLISE_OUT_INPUT) << c.contents;
            EXPECT_EQ(out[i].index, trees[i]) << c.contents;
            // No span is set, so the copied tree keeps the one it came with.
            EXPECT_EQ(out[i].span, SPLISE_NO_SPAN) << c.contents;
        }
    }
}

// The first tree of a table, read in place.
bool stringlike(const splise_input &input) {
    Records out;
    Tokens made;
    // The host table is left empty, so is_stringlike has to decide from the records alone, without
    // calling the host.
    splise_host calls{};
    Invocation host(input, calls, out, made);
    // Just the tree at record 0 is judged. The table entry `: a` is thus about its `:`, which is
    // Alone and fits, while in `::` the first `:` is Joint and does not.
    return attr::is_stringlike(host, Trees(host, Table::Input, 0, 1).peek());
}

// A group around the same tokens can change the answer, because then all of its contents count:
// `'a` passes for its `'` alone, but `«'a»` holds two trees and fails. Nested groups are looked
// through as long as each holds exactly one tree.
TEST(IsStringlike, ByKindOfTree) {
    struct Case {
        const char *tree;
        bool stringlike;
    } cases[] = {
        {"a", true},        {"r#type", true},    {"fn", true},        {"_", true},
        {R"("a")", true},   {R"(r"a")", true},   {R"(r#"a"#)", true}, {R"(c"a")", true},
        {R"(cr"a")", true}, {"1", true},         {"1.5e3f64", true},  {R"("a"x)", true},
        {R"(b"a")", false}, {R"(br"a")", false}, {"b'a'", false},     {"'a'", false},
        {"\\'", true},      {"'a", true},        {": a", true},       {"::", false},
        {":`", false},      {"\\_", false},      {"=", false},        {"+", false},
        {"!", false},       {"«a»", true},       {"«««a»»»", true},   {"«: a»", false},
        {"«:»", true},      {"«'a»", false},     {"«»", false},       {"«a b»", false},
        {"««a» b»", false}, {"«(a)»", false},    {"(a)", false},      {"[a]", false},
        {"{a}", false},     {"«b\"a\"»", false},
    };
    for (const Case &c : cases) {
        Lexed lexed = lex(c.tree);
        splise_input input = lexed.input();
        EXPECT_EQ(stringlike(input), c.stringlike) << c.tree;
    }
}

TEST(TakeMacroCall, PathBangAndOneGroup) {
    struct Case {
        const char *trees;
        // Counts trees and not records. In `a::b!()` each `:` is a tree of its own, which makes
        // six, while a call within invisible groups is taken as one tree, however many groups
        // surround it.
        int taken; // top-level trees taken; 0 when there is no macro call
    } cases[] = {
        {"m!(x)", 3},     {"m![x]", 3},     {"m!{x}", 3},     {"r#m!()", 3},  {"a::b!()", 6},
        {"::a::b!()", 8}, {"m!(x) y", 3},   {"m!() n!()", 3}, {"«m!(x)»", 1}, {"««m!(x)»» y", 1},
        {"m", 0},         {"m!", 0},        {"m! x", 0},      {"m!«x»", 0},   {"m!!()", 0},
        {"::!()", 0},     {"a::!()", 0},    {"a:b!()", 0},    {": :a!()", 0}, {"a: :b!()", 0},
        {":::a!()", 0},   {"«a::b»!()", 0}, {"1!()", 0},      {"\'a!()", 0},  {"«m!(x) y»", 0},
        {"«»", 0},        {"«m!»(x)", 0},   {"(m!(x))", 0},
    };
    for (const Case &c : cases) {
        Lexed lexed = lex(c.trees);
        splise_input input = lexed.input();
        Records out;
        Tokens made;
        splise_host calls{};
        Invocation host(input, calls, out, made);
        Trees it(host, Table::Input, 0, static_cast<uint32_t>(input.count));
        // Cursors are plain values, so this copy stays at the start while `it` is moved on by the
        // call.
        Trees before = it;
        bool taken = attr::take_macro_call(host, it, it.peek());
        EXPECT_EQ(taken, c.taken > 0) << c.trees;
        int n = 0;
        // Counts the trees between the old and the new position. A count of 0 for the refused
        // cases shows that the cursor is left where it was, even when part of a call, such as
        // `a::`, had already been matched.
        for (Trees t = before; t.pos() < it.pos(); t.skip())
            ++n;
        EXPECT_EQ(n, c.taken) << c.trees;
    }
}

TEST(IsStringlike, DeepInvisibleGroups) {
    // 100,000 invisible groups around one identifier, as a table made by hand.
    const uint32_t depth = 100000;
    // One record for each group and a last one for the innermost tree. Built by hand, it does not
    // depend on a lexer coping with this depth.
    std::vector<splise_record> records(depth + 1);
    for (uint32_t i = 0; i < depth; ++i) {
        records[i].kind = SPLISE_GROUP;
        records[i].delimiter = SPLISE_NONE;
        // The number of records inside the group: 100,000 for the outermost, 1 for the one
        // directly around the identifier.
        records[i].size = depth - i;
    }
    std::string arena = "a";
    records[depth].kind = SPLISE_IDENT;
    records[depth].text_len = 1;
    splise_input input{records.data(), records.size(), arena.data(), arena.size()};
    EXPECT_TRUE(stringlike(input));
    // The same nest with only its innermost tree changed, so the answer must come from the very
    // bottom. A check that gave up at some depth would fail one of the two expectations.
    records[depth].kind = SPLISE_PUNCT;
    records[depth].ch = '+';
    EXPECT_FALSE(stringlike(input));
}

TEST(IsStringLiteral, OneValidStringLiteralToken) {
    const std::string valid[] = {
        R"("")",
        R"("a b")",
        R"("\n\r\t\\\0\'\"")",
        R"("\x00\x41\x7F\x7f")",
        R"("\u{0}\u{41}\u{10FFFF}\u{10ffff}\u{e9}")",
        R"("\u{1_0}\u{1__}\u{00_00_41}")",
        "\"a\\\n   b\"",
        "\"a\\\n \t\n\r b\"",
        "\"a\\\r\nb\"",
        "\"a\\\n\"",
        "\"a\r\nb\"",
        "\"tab\tlf\n'\"",
        std::string("\"\0\"", 3),
        "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
    };
    for (const std::string &s : valid)
        EXPECT_TRUE(is_string_literal(s)) << s;

    const std::string invalid[] = {
        "",
        R"(")",
        "a",
        R"('a')",
        R"(r"a")",
        R"( "a")",
        R"("a" )",
        R"("a)",
        R"("a"x)",
        R"("a""b")",
        R"("a"b")",
        R"("\")",
        R"("a\\\")",
        R"("\N")",
        R"("\a")",
        R"("\U{41}")",
        R"("\x80")",
        R"("\xFF")",
        R"("\x4")",
        R"("\x")",
        R"("\xG0")",
        R"("\u")",
        R"("\u41")",
        R"("\u{}")",
        R"("\u{_1}")",
        R"("\u{1234567}")",
        R"("\u{0000001}")",
        R"("\u{110000}")",
        R"("\u{D800}")",
        R"("\u{dfff}")",
        R"("\u{41")",
        R"("\u{4G}")",
        R"("\u{"}")",
        "\"a\rb\"",
        "\"a\r\"",
        "\"a\\\rb\"",
        "\"\xC3\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\x80\"",
    };
    for (const std::string &s : invalid)
        EXPECT_FALSE(is_string_literal(s)) << s;
}

} // namespace
} // namespace splise::test
