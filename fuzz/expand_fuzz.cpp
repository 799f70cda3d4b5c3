// libFuzzer target for the engine, driven through the C++ test host.
//
// The fuzzer's bytes are decoded into the test host's notation: token trees of all
// four kinds, all four delimiters (invisible groups too), puncts of either spacing,
// raw and plain identifiers, literals of every form, `[< ... >]` operations with
// their pieces, `env!` and other macro calls, `:` modifiers, and `#[...]` / `#![...]`
// attributes. An input that starts with `T` is taken as notation text instead
// (hand-written seeds).
//
// Every run checks: no crash or leak (the sanitizers), a well-formed result (the test
// host's check), each input tree referenced at most once and never inside another
// referenced one, exactly one `compile_error!` for an ERROR, no FAILED unless a host
// call was refused, and, through a second run with ` ; [<zz>]` appended, that an
// UNCHANGED answer really meant an unchanged walk. Each call is also made again as a
// whole walk, entering every group as if the scan had found a rewrite in each, and again
// with the texts left out that the Rust half leaves out (the elision rule of abi.h): outcome,
// output records, rendered trees and messages must be those of the scanned call. The fuzz
// build lowers the engine's size thresholds, so that fuzz-sized inputs take the scan and
// let their buffers go as large ones do.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../core/abi.h"
#include "../core/entry.h"
#include "../core/messages.h"
#include "../core/tests/test_host.h"

namespace {

using splise::test::Call;
using splise::test::Expansion;
using splise::test::TestHost;
using splise::test::Tree;

// ---- Decoding bytes into notation ----

class Generator {
  public:
    // Keeps a reference to the provider, not a copy, so `in` has to outlive the generator. The
    // text depends on nothing but the bytes drawn from it, which is what makes a saved input
    // replay.
    explicit Generator(FuzzedDataProvider &in) : in_(in) {}

    // Good for one use: the text is moved out and tokens_ is not reset. The result has to lex,
    // because check reports text from here that does not lex as a finding. A new kind of piece
    // must therefore close what it opens and keep its last token from merging with the next one.
    std::string run() {
        stream(0);
        return std::move(out_);
    }

  private:
    // Tested in group, attribute and attr_list. At the limit the delimiters are still written, so
    // the text stays balanced: a group reached at depth 40 comes out as `()`.
    static constexpr int kMaxDepth = 40;
    // A soft limit: more tests it at the head of the loops in stream, pieces and attr_list, so a
    // tree begun at 2999 is still finished and may go past it.
    static constexpr size_t kMaxTokens = 3000;

    // A reference to the array itself, so that one can deduce N and pick over the whole list
    // without a separate length.
    template <size_t N> using List = const char *const (&)[N];

    bool more() { return in_.remaining_bytes() > 0 && tokens_ < kMaxTokens; }
    // Once the bytes are used up the provider answers the lowest value, so pick gives 0. That is
    // why 0 ends the loops of stream, pieces and attr_list, and why case 0 of a switch should be a
    // short choice. `n` must not be 0, as n - 1 would wrap around.
    unsigned pick(unsigned n) { return in_.ConsumeIntegralInRange<unsigned>(0, n - 1); }
    // True in about in_256 of 256 draws: chance(128) is one half, chance(10) about 4%. With no
    // bytes left the draw is 0, so the answer is true for an argument above 0, the opposite of
    // what pick's 0 may suggest.
    bool chance(unsigned in_256) { return in_.ConsumeIntegral<uint8_t>() < in_256; }
    // A word listed twice is twice as likely. Changing the length of a list changes which entry a
    // given byte selects, so saved inputs then decode to other text.
    template <size_t N> const char *one(List<N> list) { return list[pick(N)]; }
    // The space after the text ends the token and makes a final punct Alone. tokens_ counts calls
    // rather than lexed tokens: put("::") adds one but lexes as two puncts.
    void put(std::string_view s) {
        out_ += s;
        out_ += ' ';
        ++tokens_;
    }

    // A stream of arbitrary trees, until the bytes say stop.
    void stream(int depth) {
        // Drawing 0 stops the stream, so while bytes last it holds about 23 trees at the top level
        // and about 9 inside a group. more comes first, so that nothing is drawn once the limit is
        // reached.
        while (more() && pick(depth == 0 ? 24 : 10) != 0)
            tree(depth);
    }

    void tree(int depth) {
        // Paired case labels give a kind double weight. Only 17 reaches the default, which
        // together with pick(4) in cases 6 and 7 makes about one tree in twelve a plain invisible
        // group.
        switch (pick(18)) {
        case 0:
        case 1:
            ident();
            break;
        case 2:
        case 3:
            punct();
            break;
        case 4:
            literal();
            break;
        case 5:
            lifetime();
            break;
        case 6:
        case 7:
            group(depth, pick(4));
            break;
        case 8:
        case 9:
            operation(depth);
            break;
        case 10:
        case 11:
            attribute(depth);
            break;
        case 12:
            path_separator();
            break;
        case 13:
            interpolation(depth);
            break;
        case 14:
            env();
            break;
        case 15:
            modifier();
            break;
        case 16:
            // An attribute opening without its bracket. The next tree may still supply one, with a
            // space between, or the opening stays dangling at the end of a stream.
            put(chance(128) ? "#" : "#!");
            break;
        default:
            group(depth, 3);
            break; // invisible groups are the walk's subtlest case
        }
    }

    // `delimiter` indexes the two tables below, where 3 is the invisible group; callers that need
    // a visible one pass pick(3). `inner` writes the contents one level deeper, and passing pieces
    // or attr_list instead of the default gives a group with a particular grammar inside.
    void group(int depth, unsigned delimiter, void (Generator::*inner)(int) = &Generator::stream) {
        static constexpr const char *kOpen[] = {"(", "{", "[", "\u00AB"};
        static constexpr const char *kClose[] = {")", "}", "]", "\u00BB"};
        out_ += kOpen[delimiter];
        if (depth < kMaxDepth) (this->*inner)(depth + 1);
        out_ += kClose[delimiter];
        out_ += ' ';
        ++tokens_;
    }

    void ident() {
        // Besides plain names the list has modifier names, Rust keywords, literal prefixes and
        // letters with unusual case mappings: `ŉ` and `ﬃ` grow when uppercased, `İ` grows when
        // lowercased, and a capital sigma lowercases by its place in the word.
        static constexpr const char *kWords[] = {"a",
                                                 "b",
                                                 "x",
                                                 "X",
                                                 "Foo",
                                                 "foo_bar",
                                                 "FooBar",
                                                 "fooBar",
                                                 "HTTPServer",
                                                 "_x",
                                                 "__",
                                                 "_",
                                                 "env",
                                                 "doc",
                                                 "lower",
                                                 "upper",
                                                 "snake",
                                                 "camel",
                                                 "compile_error",
                                                 "Type",
                                                 "loop",
                                                 "async",
                                                 "self",
                                                 "Self",
                                                 "crate",
                                                 "super",
                                                 "r",
                                                 "br",
                                                 "c",
                                                 "b",
                                                 "e",
                                                 "E",
                                                 "ΣΑΣ",
                                                 "ǅemal",
                                                 "ß",
                                                 "İx",
                                                 "ﬃ",
                                                 "σς",
                                                 "ǈ",
                                                 "ᾼ",
                                                 "ŉ",
                                                 "x1",
                                                 "A_B_C",
                                                 "aBC",
                                                 "Ab_Cd",
                                                 "ʼn",
                                                 "ΌΣ",
                                                 "\u0130",
                                                 "ΣΑΣ_b"};
        // Rust has no raw form of these words, so `r#self` and the like would not lex and would be
        // reported as a fault of the decoder. The draw for `raw` is made first and then overruled.
        static constexpr const char *kNotRaw[] = {"_", "crate", "self", "super", "Self"};
        std::string word = chance(200) ? one(kWords) : generated_ident();
        bool raw = chance(36);
        for (const char *bad : kNotRaw)
            if (word == bad) raw = false;
        // The space that put adds matters for the words `r`, `b`, `br` and `c`: without it, `b`
        // followed by a string literal would lex as one byte string.
        put(raw ? "r#" + word : word);
    }

    std::string generated_ident() {
        // Digits and the combining accent are missing here and appear in kRest, because an
        // identifier can contain them but not begin with them.
        static constexpr const char *kStart[] = {"a", "A", "b", "B", "x", "Z", "_", "ß",
                                                 "Σ", "ǅ", "İ", "é", "ﬃ", "ς", "ǈ", "ʼn"};
        static constexpr const char *kRest[] = {"a", "A", "b", "B", "x", "Z", "_", "ß", "Σ",
                                                "ǅ", "İ", "é", "ﬃ", "ς", "0", "1", "9", "\u0301"};
        // One start and up to five further pieces.
        std::string s = one(kStart);
        for (unsigned n = pick(6); n > 0; --n)
            s += one(kRest);
        // A lone `_` becomes `a_`, so this path does not produce the bare underscore; the word
        // list in ident supplies that one.
        return s == "_" || s == "r" ? "a" + s : s;
    }

    void punct() {
        static constexpr const char *kPuncts[] = {"=", "<", ">", "!",   "~",   "+", "-", "*", "/",
                                                  "%", "^", "&", "|",   "@",   ".", ",", ";", ":",
                                                  "#", "$", "?", "\\'", "\\_", ":", "'"};
        std::string p = one(kPuncts);
        // A plain `'` would start a lifetime or a character literal with whatever follows, so it
        // is written in the escaped form. Together with the entry already escaped, that form is
        // drawn twice as often as most of the others.
        if (p == "'") p = "\\'";
        out_ += p;
        // The backtick has to touch the punct to make it Joint, which happens in about 39% of
        // draws. Either ending also separates the punct from the next token, so `/` followed by
        // `/` or `*` cannot open a comment that swallows the rest of the text.
        out_ += chance(100) ? "` " : " ";
        ++tokens_;
    }

    void lifetime() {
        static constexpr const char *kNames[] = {"a", "static", "_", "b", "Foo", "ß", "r#x", "x1"};
        put(std::string("'") + one(kNames));
    }

    std::string suffix() {
        static constexpr const char *kSuffixes[] = {"",    "",  "",   "",  "u8",     "i32", "usize",
                                                    "f32", "x", "_y", "ß", "suffix", "ǅ",   "Σ"};
        return one(kSuffixes);
    }

    // The body of a quoted literal: pieces that each lex, by kind.
    std::string body(bool bytes, bool raw, bool cstr) {
        // No piece here or in kWide holds a double quote, which would end the literal early; a raw
        // string without hashes relies on this.
        static constexpr const char *kPlain[] = {"a", "Z", "0", "-", "_",   " ",  "#", ".",
                                                 "+", "'", "{", "}", "x-y", "Ab", "9"};
        // These include a real newline and a real tab, but no bare carriage return, which Rust
        // refuses inside a literal.
        static constexpr const char *kWide[] = {
            "é",      "Σ",      "ß",          "ǅ",      "ﬃ",  "ς", "\u0301",
            "\u200b", "\u00ad", "\U0001F600", "\u2028", "\n", "\t"};
        // Shared by ordinary and C strings, so an escape for NUL must not be added here: a C
        // string cannot contain one. The end of body adds `\0` where it is allowed.
        static constexpr const char *kEscapes[] = {"\\n",   "\\t",      "\\\\",        "\\\"",
                                                   "\\x41", "\\u{3a3}", "\\u{200b}",   "\\r",
                                                   "\\'",   "\\\n   ",  "\\u{1_F6_00}"};
        static constexpr const char *kByteEscapes[] = {"\\n",  "\\xff", "\\x00", "\\\\",
                                                       "\\\"", "\\'",   "\\r",   "\\\n "};
        std::string s;
        for (unsigned n = pick(6); n > 0; --n) {
            unsigned k = pick(3);
            // Non-ASCII characters are not allowed in byte strings, so for them the draw for a
            // wide piece yields a plain one instead, making about two pieces in three plain.
            if (k == 0 || (bytes && k == 1))
                s += one(kPlain);
            else if (k == 1)
                s += one(kWide);
            else if (raw)
                s += chance(128) ? "\\" : "\\n";
            else if (bytes)
                s += one(kByteEscapes);
            else
                s += one(kEscapes);
        }
        // With no bytes left the loop adds nothing and chance answers true, so an ordinary string
        // then has the body `\0` rather than an empty one.
        if (!cstr && !raw && chance(20)) s += "\\0";
        return s;
    }

    void literal() {
        static constexpr const char *kNumbers[] = {"0",
                                                   "1",
                                                   "7",
                                                   "42",
                                                   "1_000",
                                                   "0x1F",
                                                   "0o7",
                                                   "0b101",
                                                   "1.5",
                                                   "1e5",
                                                   "1E-3",
                                                   "1.5e+3",
                                                   "2.0",
                                                   "1.",
                                                   "0.1",
                                                   "00",
                                                   "1_",
                                                   "0xff_ff",
                                                   "123456789012345678901234567890",
                                                   "9"};
        static constexpr const char *kChars[] = {
            "'a'",         "'-'",   "'é'",  "'Σ'",     "'\\u{1F600}'", "'\\u{10FFFF}'",
            "'\\''",       "'\\n'", "'\"'", "'\\x41'", "'\\u{0}'",     "'\\u{3a3}'",
            "'\\u{d7ff}'", "'_'",   "'0'",  "'\\\\'",  "'ǅ'"};
        static constexpr const char *kByteChars[] = {"b'a'", "b'\\xff'", "b'\\n'", "b'-'"};
        std::string s;
        switch (pick(9)) {
        case 0:
        case 1: {
            s = one(kNumbers);
            std::string x = suffix();
            // A suffix after `1.` would lex as a field access, and `0` + `x` as a prefix.
            if (x == "x") x = "_x";
            // A number containing `x` gets no suffix, so `0xff_ff` and `f32` cannot run together
            // into further hexadecimal digits. For the others a drawn `x` has become `_x`, as in
            // `0_x` or `42_x`.
            if (s.back() != '.' && s.find('x') == std::string::npos) s += x;
            break;
        }
        case 2:
            s = one(kChars) + suffix();
            break;
        case 3:
            s = one(kByteChars) + suffix();
            break;
        case 4:
        case 5:
            s = "\"" + body(false, false, false) + "\"" + suffix();
            break;
        case 6: {
            // Zero to two hashes, with the same count before and after the quotes, as a raw string
            // needs to end.
            std::string hashes(pick(3), '#');
            s = "r" + hashes + "\"" + body(false, true, false) + "\"" + hashes + suffix();
            break;
        }
        case 7:
            s = (chance(128) ? "b\"" + body(true, false, false)
                             : "br\"" + body(true, true, false)) +
                "\"";
            break;
        default:
            s = (chance(128) ? "c\"" + body(false, false, true)
                             : "cr\"" + body(false, true, true)) +
                "\"";
            break;
        }
        put(s);
    }

    void path_separator() {
        // The three forms differ in spacing only: `::` is Joint then Alone, the second is Joint
        // twice, and the last is Alone twice, which looks like a path but is not a `::` token
        // pair.
        switch (pick(3)) {
        case 0:
            put("::");
            break;
        case 1:
            put(":`:`");
            break;
        default:
            put(": :");
            break;
        }
    }

    // An invisible group as a macro variable makes it: a path, literal or lifetime.
    void interpolation(int depth) {
        out_ += "\u00AB";
        switch (pick(5)) {
        case 0:
            ident();
            break;
        case 1:
            // The comma operator runs its operands from left to right, so the pieces are written
            // in reading order; as arguments of one call they would have no fixed order.
            ident(), put("::"), ident();
            break;
        case 2:
            literal();
            break;
        case 3:
            lifetime();
            break;
        default:
            stream(depth + 1);
            break;
        }
        out_ += "\u00BB ";
        ++tokens_;
        // Continues the group as a path, the shape that `$t::Name` has after a macro variable is
        // substituted.
        if (chance(100)) put("::"), ident();
    }

    void env() {
        // Kept in step with set_env. `NOPE` is absent there, so the host refuses it. The list also
        // has arguments that are not plain strings: a raw string, a byte string, a suffixed
        // string, a number and an identifier.
        static constexpr const char *kNames[] = {
            "\"A\"",  "\"DASH\"", "\"UNI\"",   "\"EMPTY\"", "\"NOPE\"",  "\"A=B\"",
            "\"\"",   "\"\\0\"",  "\"CASE\"",  "\"DIGIT\"", "\"APOS\"",  "r\"A\"",
            "\"A\"x", "b\"A\"",   "A",         "1",         "\"FLOAT\"", "\"DOT\"",
            "\"CR\"", "\"CRLF\"", "\"QUOTE\"", "\"ESC\""};
        put("env");
        // Cases 0 to 4 are the malformed calls, from a bare `env` to an argument followed by a
        // stray `b`. The default, half of the draws, has exactly one argument between parentheses,
        // though that argument may itself be a bad one.
        switch (pick(10)) {
        case 0:
            return; // env alone
        case 1:
            put("!");
            return; // env! and nothing
        case 2:
            put("!"), put("[\"A\"]");
            return;
        case 3:
            put("!"), put("()");
            return;
        case 4:
            put("!"), put(std::string("(") + one(kNames) + " b)");
            return;
        default:
            put("!"), put(std::string("(") + one(kNames) + ")");
            return;
        }
    }

    void modifier() {
        static constexpr const char *kNames[] = {"lower", "upper",   "snake", "camel",
                                                 "bogus", "r#lower", "Lower", "pascal",
                                                 "kebab", "raw",     "raw",   "lower_camel"};
        switch (pick(4)) {
        case 0:
            put(":"), put(one(kNames));
            break;
        case 1:
            // A Joint colon although no punct follows it. It is written straight to out_, so this
            // modifier adds one to tokens_ where case 0 adds two.
            out_ += ":` ", put(one(kNames));
            break;
        case 2:
            put(":");
            break;
        default:
            put(":"), literal();
            break;
        }
    }

    // A macro call's path: bare, `a::b`, or from a leading `::`.
    void macro_path() {
        static constexpr const char *kNames[] = {"stringify", "concat", "include_str",
                                                 "env",       "my_mac", "doc"};
        // About five names in eight come from the list; the others come from ident and so may be
        // raw, a keyword or `_`.
        auto name = [this] {
            if (chance(160))
                put(one(kNames));
            else
                ident();
        };
        switch (pick(4)) {
        case 0:
            name(), path_separator(), name();
            break;
        case 1:
            path_separator(), put("core"), path_separator(), name();
            break;
        default:
            name();
            break;
        }
    }

    // A macro call as a piece of an attribute value, wrapped as a macro variable makes it
    // or not, and the calls that are not quite one.
    void macro_call(int depth) {
        // Values 0 to 4 leave the call bare, 5 wraps it in one invisible group, 6 does so with
        // possible neighbours inside the group, and 7 wraps it twice. The closing tests further
        // down repeat these conditions and have to change with them, or the guillemets no longer
        // balance.
        unsigned wrap = pick(8);
        if (wrap >= 5 && wrap <= 7) out_ += "\u00AB";
        if (wrap == 7) out_ += "\u00AB";
        if (wrap == 6 && chance(128)) tree(depth + 1); // a group with more trees
        macro_path();
        put("!");
        // Cases 0 to 2 break the shape of a call: no group, an invisible group, or a second group
        // after the first. Cases 3 and 4 fill a proper group with arbitrary trees, and the default
        // puts a single literal or identifier in it.
        switch (pick(10)) {
        case 0:
            break; // no group
        case 1:
            group(depth, 3); // an invisible group is not a call's
            break;
        case 2:
            group(depth, pick(3)), group(depth, pick(4));
            break;
        case 3:
        case 4:
            group(depth, pick(3));
            break;
        default: {
            static constexpr const char *kOpen[] = {"(", "{", "["};
            static constexpr const char *kClose[] = {")", "}", "]"};
            unsigned d = pick(3);
            out_ += kOpen[d];
            if (chance(160))
                literal();
            else
                ident();
            out_ += kClose[d];
            out_ += ' ';
            ++tokens_;
            break;
        }
        }
        if (wrap == 6 && chance(128)) tree(depth + 1);
        if (wrap == 7) out_ += "\u00BB ", ++tokens_;
        if (wrap >= 5 && wrap <= 7) out_ += "\u00BB ", ++tokens_;
        if (chance(40)) modifier(); // refused right after a call
    }

    // The pieces of an operation or attribute value, mostly well-formed.
    void pieces(int depth) {
        // Ends with a chance of one in eight per round, so about seven pieces while bytes last.
        while (more() && pick(8) != 0) {
            switch (pick(16)) {
            case 0:
            case 1:
            case 2:
                ident();
                break;
            case 3:
            case 4:
                literal();
                break;
            case 5:
                // The two spellings reach the engine as different tokens, a punct and an
                // identifier.
                put(chance(128) ? "\\_" : "_");
                break;
            case 6:
                put("\\'");
                break;
            case 7:
                env();
                break;
            case 8:
            case 9:
                modifier();
                break;
            case 10:
                // Pieces inside an invisible group, and through recursion in several, which is how
                // operations receive nested macro variables.
                group(depth, 3, &Generator::pieces);
                break;
            case 11:
                put(":");
                break;
            case 12:
            case 13:
                macro_call(depth);
                break;
            default:
                tree(depth);
                break; // something unexpected
            }
        }
    }

    void operation(int depth) {
        out_ += "[";
        // Each part of the `[< ... >]` frame is left out, replaced or followed by an extra tree
        // now and then; about five operations in six keep it whole. With no bytes left, chance(10)
        // is true each time, so both angle brackets are skipped and one tree is added: the result
        // is `[r#a ] `.
        if (!chance(10)) put(chance(240) ? "<" : ">");
        pieces(depth + 1);
        if (!chance(10)) put(">");
        if (chance(10)) tree(depth + 1);
        out_ += "] ";
        ++tokens_;
    }

    void path() {
        // Case 3 has a single colon where a path would have two, a near miss of the leading `::`
        // in case 1.
        switch (pick(6)) {
        case 0:
            put("doc");
            break;
        case 1:
            put("::"), ident();
            break;
        case 2:
            ident(), put("::"), ident();
            break;
        case 3:
            put(":"), ident();
            break;
        default:
            ident();
            break;
        }
    }

    // `path = value`, `path(list)`, or anything.
    void attr_contents(int depth) {
        switch (pick(5)) {
        case 0:
        case 1:
            path(), put("="), pieces(depth);
            break;
        case 2:
        case 3:
            // Recurses through attr_list back to here, giving nested lists such as `a(b(c), doc =
            // "x")`. Each nested list costs two levels of depth, one in group and one in
            // attr_list.
            path(), group(depth, 0, &Generator::attr_list);
            break;
        default:
            stream(depth);
            break;
        }
    }

    void attr_list(int depth) {
        while (more() && pick(5) != 0) {
            if (depth < kMaxDepth) attr_contents(depth + 1);
            // The comma follows its item, so trailing commas occur, and about one item in seven
            // runs into the next without any. At the depth limit the list consists of commas
            // alone.
            if (chance(220)) put(",");
        }
    }

    void attribute(int depth) {
        // The three openings are an inner attribute with an Alone `!`, the same with a Joint `!`,
        // and, in half of the draws, an outer attribute.
        switch (pick(4)) {
        case 0:
            put("#!");
            break;
        case 1:
            out_ += "#!` ";
            break;
        default:
            put("#");
            break;
        }
        out_ += "[";
        if (depth < kMaxDepth) attr_contents(depth + 1);
        out_ += "] ";
        ++tokens_;
    }

    FuzzedDataProvider &in_;
    std::string out_;
    size_t tokens_ = 0;
};

// ---- Checks ----

[[noreturn]] void finding(const std::string &source, const std::string &what) {
    std::fprintf(stderr, "\n=== splise fuzz finding ===\ninput: %s\nproblem: %s\n", source.c_str(),
                 what.c_str());
    // Aborting is what makes libFuzzer treat the input as a crash and save it.
    std::abort();
}

void set_env(TestHost &host) {
    host.env = {{"A", "abc"},
                {"DASH", "a-b-c"},
                {"UNI", "ΣΑΣ"},
                {"EMPTY", ""},
                {"CASE", "FooBar"},
                {"DIGIT", "1x"},
                {"APOS", "'a"},
                {"FLOAT", "1.5e3"},
                {"DOT", "1."},
                {"CR", "a\rb"},
                {"CRLF", "a\r\nb"},
                {"QUOTE", "a\"b"},
                {"ESC", "\\u{41}\\x7f\\\n x"},
                {"A=B", "never read"}};
}

// Input records referenced by the output: none twice, none inside another.
std::string check_references(const splise_result &result, const splise_input &input) {
    // Only these two outcomes carry an output stream to check.
    if (result.outcome != SPLISE_REWRITTEN && result.outcome != SPLISE_ERROR) return {};
    std::vector<uint32_t> owner(input.count, 0); // 1 + the output record that covers it
    for (size_t i = 0; i < result.count; ++i) {
        const splise_out &o = result.records[i];
        if (o.kind != SPLISE_OUT_INPUT) continue;
        // Has to come before the loop, which reads the size of that very record.
        if (o.index >= input.count) return "input index out of range";
        // Records are in preorder, so a group and its subtree are the `size` + 1 records from its
        // index. A group at 3 of size 2 marks 3, 4 and 5; a later reference to 4 then finds a
        // mark, as does a group referenced after one of its own children.
        for (size_t k = o.index; k <= o.index + input.records[o.index].size; ++k) {
            if (owner[k] != 0)
                return "input record " + std::to_string(k) + " referenced by output records " +
                       std::to_string(owner[k] - 1) + " and " + std::to_string(i);
            owner[k] = static_cast<uint32_t>(i + 1);
        }
    }
    return {};
}

// Span ids mean something only to the host that made them, so each side is looked up in its own
// host and the covered text is compared. Origin and index are not looked at; same_output adds
// those.
bool same_tree(const Tree &a, const TestHost &ha, const Tree &b, const TestHost &hb) {
    if (a.kind != b.kind || a.delimiter != b.delimiter || a.text != b.text || a.raw != b.raw ||
        a.ch != b.ch || (a.kind == SPLISE_PUNCT && a.spacing != b.spacing) ||
        ha.source_of(a.span) != hb.source_of(b.span) || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!same_tree(a.children[i], ha, b.children[i], hb)) return false;
    return true;
}

// As same_tree but blind to spans, so that a tree rebuilt by the engine equals the input tree it
// imitates.
bool structurally_equal(const Tree &a, const Tree &b) {
    if (a.kind != b.kind || a.delimiter != b.delimiter || a.text != b.text || a.raw != b.raw ||
        a.ch != b.ch || (a.kind == SPLISE_PUNCT && a.spacing != b.spacing) ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!structurally_equal(a.children[i], b.children[i])) return false;
    return true;
}

// The host calls refused, if any: `nth` 0 refuses every call of `call`.
struct Faults {
    bool on = false;
    Call call = Call::MakeIdent;
    uint8_t nth = 0;
};

void prepare(TestHost &host, const Faults &faults) {
    set_env(host);
    if (!faults.on) return;
    // Other values pick one of the next eight calls: 1 refuses the second, 7 the eighth and 8 the
    // first again. The count starts from the calls made so far, so hosts to be compared are
    // prepared before their first engine call.
    if (faults.nth == 0)
        host.refuse_all(faults.call);
    else
        host.refuse_nth(faults.call, 1 + faults.nth % 8);
}

// splise_expand with a scan that finds a possible rewrite everywhere, so that the walk
// enters every group. The records live in `work` until its next use.
splise_result whole_walk(const splise_input &input, const splise_host &calls,
                         splise::Workspace &work) {
    using namespace splise;
    // Stores the pointer, not the text, so the message must outlive the result; the callers pass
    // message constants.
    auto failed = [](const char *message) {
        splise_result r{};
        r.outcome = SPLISE_FAILED;
        r.message = message;
        r.message_len = std::string_view(message).size();
        return r;
    };
    // A buffer that cannot grow is marked failed while the walk may carry on, so the marks are
    // gathered here afterwards. A buffer added to the workspace belongs in this list, or a
    // truncated result could be taken for a complete one.
    auto out_of_memory = [&work](const Error &error) {
        return error.is_oom() || work.out.failed() || work.attr_out.failed() ||
               work.made.failed() || work.scan.failed() || work.frames.failed() ||
               work.join.segments.failed() || work.join.nested.failed() ||
               work.join.text.failed() || work.join.scratch.failed();
    };
    work.reset();
    splise_result r{};
    Scan scan(input, work.scan, /*everywhere=*/true);
    // The zeroed result stands for UNCHANGED, here and where nothing was modified.
    if (!scan.any()) return r;
    Invocation host(input, calls, work.out, work.made);
    bool modified = false;
    Error error;
    bool expanded = expand(host, scan, work, modified, error);
    // Comes before `expanded` is looked at, since with a failed buffer neither answer can be
    // relied on.
    if (out_of_memory(error)) return failed(msg::kOutOfMemory);
    if (expanded) {
        if (!modified) return r;
        r.outcome = SPLISE_REWRITTEN;
    } else {
        // Drops what was written before the error, so the answer consists of the `compile_error!`
        // alone.
        work.out.clear();
        bool made = to_compile_error(error, host, work.out);
        // Asked again, because building the error appends to the same buffers.
        if (out_of_memory(error)) return failed(msg::kOutOfMemory);
        if (!made) return failed(msg::kHostRefused);
        r.outcome = SPLISE_ERROR;
    }
    r.records = work.out.data();
    r.count = work.out.size();
    return r;
}

// Where the scanned call and the whole walk answer differently, record by record.
std::string compare_records(const splise_result &a, const splise_result &b) {
    if (a.outcome != b.outcome)
        return "outcome " + std::to_string(a.outcome) + ", whole walk " + std::to_string(b.outcome);
    if (a.outcome == SPLISE_FAILED) {
        std::string_view x(a.message, a.message_len), y(b.message, b.message_len);
        if (x != y)
            return "FAILED with \"" + std::string(x) + "\", whole walk \"" + std::string(y) + "\"";
        return {};
    }
    if (a.count != b.count)
        return std::to_string(a.count) + " records, whole walk " + std::to_string(b.count);
    for (size_t i = 0; i < a.count; ++i) {
        const splise_out &x = a.records[i], &y = b.records[i];
        // Indexes and span ids are compared as plain numbers. That works because fresh hosts
        // lexing the same source number it alike, and it also requires both calls to make their
        // host tokens in the same order.
        if (x.kind != y.kind || x.delimiter != y.delimiter || x.spacing != y.spacing ||
            x.ch != y.ch || x.index != y.index || x.span != y.span || x.count != y.count ||
            x.size != y.size)
            return "output record " + std::to_string(i) + " differs";
    }
    return {};
}

// Trees and where each came from, spans compared by what they cover.
bool same_output(const Tree &a, const TestHost &ha, const Tree &b, const TestHost &hb) {
    // same_tree already descends the whole subtree; the loop below descends again because origin
    // and index must match at each level too.
    if (a.origin != b.origin || a.index != b.index || a.children.size() != b.children.size() ||
        !same_tree(a, ha, b, hb))
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!same_output(a.children[i], ha, b.children[i], hb)) return false;
    return true;
}

std::string compare_expansions(const Expansion &x, const TestHost &hx, const Expansion &w,
                               const TestHost &hw) {
    if (x.text != w.text) return "the output is `" + x.text + "`, whole walk `" + w.text + "`";
    if (x.message != w.message || x.begin != w.begin || x.end != w.end)
        return "the message is \"" + x.message + "\", whole walk \"" + w.message + "\"";
    if (x.trees.size() != w.trees.size()) return "a different number of trees";
    for (size_t i = 0; i < x.trees.size(); ++i)
        if (!same_output(x.trees[i], hx, w.trees[i], hw))
            return "tree " + std::to_string(i) + " differs from the whole walk's";
    return {};
}

struct Run {
    Expansion x;
    std::vector<Tree> input;
    size_t count = 0; // input records
};

// One engine call on a fresh host, and the whole walk of the same input on another set up
// alike; checks what one call alone can show. `work` is the whole walk's workspace.
Run expand_once(const Faults &faults, TestHost &host, splise::Workspace &work,
                const std::string &source) {
    // Separate hosts, because each counts its own calls towards a refusal: on a shared one the
    // first call could use up the fault meant for all three.
    TestHost whole_host, elided_host;
    prepare(whole_host, faults);
    prepare(elided_host, faults);
    elided_host.elide = true;
    const splise_input &input = host.start(source);
    splise_result result = host.expand(input);
    const splise_input &whole_input = whole_host.start(source);
    splise_result whole = whole_walk(whole_input, whole_host.host(), work);
    // The same call with the texts left out that the Rust half leaves out.
    splise_result elided = elided_host.expand(elided_host.start(source));
    // The first problem found is the one reported, and each step relies on those before it:
    // reference indexes are checked before the results are read. The elided answer needs no
    // reference check of its own, as its records must equal the ones checked here.
    std::string problem = check_references(result, input);
    if (problem.empty()) problem = check_references(whole, whole_input);
    if (problem.empty()) problem = compare_records(result, whole);
    if (problem.empty()) {
        problem = compare_records(result, elided);
        // The comparison functions call their second side the whole walk, so the prefix tells that
        // the elided call is meant.
        if (!problem.empty()) problem = "with texts elided, " + problem;
    }
    Run run;
    if (problem.empty()) {
        // read throws for a malformed result. Turning that into a problem lets the results be
        // released first and the finding name the source.
        try {
            run.x = host.read(result);
            Expansion w = whole_host.read(whole);
            problem = compare_expansions(run.x, host, w, whole_host);
            if (problem.empty()) {
                Expansion e = elided_host.read(elided);
                problem = compare_expansions(run.x, host, e, elided_host);
                if (!problem.empty()) problem = "with texts elided, " + problem;
            }
        } catch (const std::exception &e) {
            problem = e.what();
        }
    }
    // Only after both answers have been read, since the records are gone afterwards. `whole` is
    // not passed to splise_free: its records belong to `work`.
    splise_free(&result);
    splise_free(&elided);
    // Trimmed as after a large call, before the next call reuses it.
    work.clear();
    if (!problem.empty()) finding(source, problem);
    run.input = splise::test::trees_of(input);
    run.count = input.count;
    return run;
}

void check(const std::string &source, bool text_mode, const Faults &faults, bool show) {
    TestHost host;
    prepare(host, faults);
    splise::Workspace work;
    try {
        // Tried before any engine call, because expand_once does not catch a LexError from start.
        splise::test::lex(source);
    } catch (const splise::test::LexError &e) {
        if (show) std::fprintf(stderr, "  does not lex: %s\n", e.what());
        if (text_mode) return; // hand-written or mutated text need not lex
        finding(source, std::string("the decoder made text that does not lex: ") + e.what());
    }
    Run first = expand_once(faults, host, work, source);
    const Expansion &x = first.x;
    if (show) {
        static constexpr const char *kOutcomes[] = {"UNCHANGED", "REWRITTEN", "ERROR", "FAILED"};
        std::fprintf(stderr, "  %s: %s\n", kOutcomes[x.outcome & 3],
                     x.outcome == SPLISE_REWRITTEN ? x.text.c_str() : x.message.c_str());
    }
    if (x.outcome == SPLISE_FAILED && !faults.on) finding(source, "FAILED: " + x.message);
    // Equal counts are needed before indexing the input trees in step. An empty output for an
    // empty input also counts as the same.
    if (x.outcome == SPLISE_REWRITTEN && x.trees.size() == first.input.size()) {
        bool same = true;
        for (size_t i = 0; same && i < x.trees.size(); ++i)
            same = structurally_equal(x.trees[i], first.input[i]);
        if (same) finding(source, "REWRITTEN, but the output is the input");
    }
    // The next part assumes a working host; a refusal could fall on a call made for the appended
    // operation.
    if (faults.on) return;

    // The same input followed by a certain change: the prefix must be what the first
    // call answered, as the very same input trees when it answered UNCHANGED.
    std::string extended = source + "\n ; [<zz>]";
    if (text_mode) {
        // The text may swallow what follows, as an unfinished comment or literal would.
        try {
            // The suffix adds five records: `;`, the bracket group, `<`, `zz` and `>`. Another
            // total means that the text before it absorbed part of it.
            if (splise::test::lex(extended).records.size() != first.count + 5) return;
        } catch (const splise::test::LexError &) {
            return;
        }
    }
    // A new host, while the first stays alive because its trees are compared below. `work` is
    // shared on purpose of reuse, so anything left over from the first walk would show up as a
    // difference in the second.
    TestHost host2;
    prepare(host2, faults);
    Run second = expand_once(faults, host2, work, extended);
    const Expansion &y = second.x;
    // An error found in the prefix has to remain the one reported, with the same message and the
    // same spans, whatever follows it.
    if (x.outcome == SPLISE_ERROR) {
        if (y.outcome != SPLISE_ERROR || y.message != x.message || y.begin != x.begin ||
            y.end != x.end)
            finding(source, "the error changed when more input followed: " + y.text);
        return;
    }
    // The two extra trees are the `;` and the single identifier that `[<zz>]` becomes, so three
    // trees must turn into five.
    if (y.outcome != SPLISE_REWRITTEN || y.trees.size() != x.trees.size() + 2)
        finding(source, "appending ` ; [<zz>]` gave " + y.text);
    for (size_t i = 0; i < x.trees.size(); ++i) {
        if (!same_tree(x.trees[i], host, y.trees[i], host2))
            finding(source,
                    "tree " + std::to_string(i) + " differs when more input follows: " + y.text);
        // Appended text comes later in preorder, so the prefix keeps its record numbers: the trees
        // of `a (b) c` are records 0, 1 and 3 in both calls.
        if (x.outcome == SPLISE_UNCHANGED &&
            (y.trees[i].origin != SPLISE_OUT_INPUT || y.trees[i].index != first.input[i].index))
            finding(source, "UNCHANGED, but tree " + std::to_string(i) +
                                " is not the input tree when more input follows: " + y.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Looked up once per process, not for each input.
    static const bool show = std::getenv("SPLISE_FUZZ_SHOW") != nullptr;
    std::string source;
    bool text_mode = size > 0 && data[0] == 'T';
    Faults faults;
    if (text_mode) {
        source.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
    } else {
        FuzzedDataProvider in(data, size);
        // The provider takes integers from the end of the data, so this is the last byte of the
        // input, the two draws below are the bytes before it, and the decoder reads on towards the
        // front. Seeds built by hand must be laid out that way.
        uint8_t mode = in.ConsumeIntegral<uint8_t>();
        // One mode value in eight turns faults on. The two bytes below are drawn either way, so
        // flipping the mode leaves the decoded text as it was.
        faults.on = mode >= 224;
        // The divisor is the number of enumerators in Call and has to follow it.
        faults.call = static_cast<Call>(in.ConsumeIntegral<uint8_t>() % 5);
        faults.nth = in.ConsumeIntegral<uint8_t>();
        source = Generator(in).run();
    }
    if (show) std::fprintf(stderr, "%s%s\n", faults.on ? "[faults] " : "", source.c_str());
    check(source, text_mode, faults, show);
    return 0;
}
