// A host for driving splise_expand from C++ tests without a Rust compiler: a lexer of a
// compact Rust-like notation into the input tables of abi.h, the host calls that the
// engine makes, and a reader that checks and renders what the engine answers.
//
// The notation is Rust token syntax, plus:
//   «a b»   an invisible group (delimiter None), with UTF-8 guillemets
//   +`      a backtick right after a punct makes it Joint even where no punct follows,
//           as in ":`a" or "#`[x]"; the backtick is not a token
//   \_      a punct `_`; a bare `_` is an identifier, as rustc delivers it
//   \'      a punct `'` that starts no lifetime
// Spacing follows rustc: a punct is Joint when a punct token follows with nothing in
// between, so `::` is a Joint `:` and an Alone `:`; `'a` is a Joint `'` and the identifier
// `a`; the `&` of `&'a` and the `#` of `#[x]` are Alone. Whitespace or a comment makes a
// punct Alone. Comments are skipped and doc comments refused. Identifiers take ASCII
// letters, digits and `_` and any non-ASCII character that is not evidently punctuation,
// a symbol or white space (no Unicode tables here). Literals are checked as rustc checks
// them when it finally reads them: bad escapes, empty exponents, `0x`, invalid digits,
// non-decimal floats and multi-character char literals are errors.
#ifndef SPLISE_TEST_HOST_H
#define SPLISE_TEST_HOST_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../abi.h"
#include "../buffer.h"

namespace splise {
// The engine's text in test messages.
inline std::ostream &operator<<(std::ostream &os, Str text) {
    return os << std::string_view(text.data(), text.size());
}
inline std::ostream &operator<<(std::ostream &os, const Text &text) { return os << text.view(); }
} // namespace splise

namespace splise::test {

// Thrown for text that the notation (or, in Rust mode, rustc's lexer) does not accept.
struct LexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by TestHost::read and run for an engine result that breaks the ABI.
struct BadResult : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Test: the notation above. Rust: Rust token syntax only, as TokenStream::from_str reads it.
enum class Notation { Test, Rust };

// A lexed token table: records in preorder over one arena, a group followed by its subtree.
// Record i has the span id first_span + i and covers the source bytes ranges[i]; a group's
// range runs from its opening to its closing delimiter.
struct Lexed {
    std::vector<splise_record> records;
    std::string arena;
    std::vector<std::pair<size_t, size_t>> ranges;

    splise_input input() const {
        return {records.data(), records.size(), arena.data(), arena.size()};
    }
    size_t top_level_count() const;
};

Lexed lex(std::string_view text, Notation notation = Notation::Test, uint32_t first_span = 1);

// The elision rule of core/abi.h, as the Rust half applies it: identifiers and literals
// outside every bracket group that may be an operation or an attribute lose their text
// (text_off, text_len and raw become 0).
void elide_texts(std::vector<splise_record> &records);

// Ident::new's test: an identifier start or `_`, then identifier characters; not raw.
bool is_valid_ident(std::string_view text);
// Literal::string's text for `value`: quoted, with \" \\ \n \r \t \0 and \u{..} for other
// control characters (and combining or invisible marks); printable text stays as it is.
std::string quote_string(std::string_view value);
// The value of a plain string literal "..." (no prefix, no suffix); nullopt for anything else.
std::optional<std::string> string_value(std::string_view literal);

// One tree of the engine's output (or of a lexed table), with its span resolved.
struct Tree {
    splise_kind kind = SPLISE_PUNCT;
    splise_delimiter delimiter = SPLISE_NONE; // group
    splise_spacing spacing = SPLISE_ALONE;    // punct
    bool raw = false;                         // ident
    char32_t ch = 0;                          // punct
    std::string text;                         // ident (without r#), literal
    uint32_t span = SPLISE_CALL_SITE;
    bool located = false; // the call site's span located at `span`
    // Where it came from: SPLISE_OUT_INPUT, input record `index` (also for the trees inside an
    // input group); SPLISE_OUT_HOST, host token `index` (also inside a host-made group);
    // SPLISE_OUT_PUNCT or SPLISE_OUT_GROUP, made new by the engine.
    splise_out_kind origin = SPLISE_OUT_PUNCT;
    uint32_t index = 0;
    std::vector<Tree> children; // group
};

// The top-level trees of a table, each of origin SPLISE_OUT_INPUT.
std::vector<Tree> trees_of(const splise_input &table);

// The trees in the notation: single spaces between trees, none inside delimiters; a Joint
// punct touches the next punct (`::`) and a Joint `'` its identifier (`'a`); elsewhere a
// Joint punct is marked with a backtick. lex(render(t)) gives back t for any t that lex makes.
std::string render(const std::vector<Tree> &trees);

// What the well-formedness check needs to know of the call.
struct ResultBounds {
    size_t input_count = 0;                    // records in the input table
    uint32_t first_handle = 0, end_handle = 0; // host tokens made during the call
    size_t span_count = 1;                     // span ids 0 .. span_count-1 exist
};

// Problems of a result, empty when it is well-formed: outcome and kinds known, every group's
// children present, OUT_INPUT indexes and OUT_HOST handles valid, punct characters legal,
// span ids valid, a FAILED message present.
std::vector<std::string> check_result(const splise_result &result, const ResultBounds &bounds);

// The engine's answer, read.
struct Expansion {
    splise_outcome outcome = SPLISE_UNCHANGED;
    std::string text; // the output stream rendered; for UNCHANGED the input; empty for FAILED
    std::vector<Tree> trees; // the output stream; for UNCHANGED the input trees
    std::string message;     // ERROR: the compile_error! message, unescaped; FAILED: the engine's
    std::string begin, end;  // ERROR: source_of the spans of `compile_error` and of its brace group
};

// The host calls, for fault injection.
enum class Call { MakeIdent, LiteralFromStr, StringLiteral, EnvVar, MakeRawIdent };

// Owns the tables of one or more engine calls and answers the host calls. Span id 0 is the
// call site; every lexed token gets a fresh span id, and every id, token and text stays valid
// while the TestHost lives. The host calls:
//   make_ident             is_valid_ident text; the token has the span it was given
//   make_raw_ident         as make_ident, but raw, and never `_`, `crate`, `self`, `super`
//                          or `Self`
//   literal_from_str       exactly one literal (Rust notation, no space around it), or a `-`
//                          right before a number
//   string_literal         quote_string of the text
//   env_var                the value in `env`
// Unlike rustc, which gives them the call site, the tokens of the last three get fresh span
// ids whose source_of is their own text, so a test can tell where a span came from. A call
// made against the ABI (null or non-UTF-8 text, an unknown span id) is refused and makes the
// current call's read() throw BadResult.
class TestHost {
  public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // Read by env_var; a missing name (or a value that is not UTF-8) is refused.
    std::map<std::string, std::string> env;
    // Hands the engine the input with the texts left out that the Rust half leaves out
    // (elide_texts); reading the answer still sees every text.
    bool elide = false;

    // Lexes `source` (Notation::Test) as the input, calls splise_expand, reads the result and
    // frees it. Throws LexError for bad notation and BadResult for a malformed result.
    Expansion run(std::string_view source);

    // The steps of run, for driving splise_expand directly: `start` lexes the input of a new
    // call (host tokens made from then on belong to it) and answers the table to hand the
    // engine, `read` checks and reads a result.
    const splise_input &start(std::string_view source);
    const splise_host &host() const { return host_; }
    // The engine's workspace for this host's calls, as the Rust half keeps one per thread.
    splise_workspace *workspace() const { return work_; }
    // splise_expand of `input` with this host's workspace and calls.
    splise_result expand(const splise_input &input) const {
        return splise_expand(work_, &input, &host_);
    }
    Expansion read(const splise_result &result) const;

    // The text a span covers: the source of a lexed token or group, the text of a host-made
    // token, "<call_site>" for span 0.
    std::string source_of(uint32_t span) const;

    // Fault injection: the next call, the nth call from now (1 = next), or every call of
    // `call` is refused.
    void refuse_next(Call call) { refuse_nth(call, 1); }
    void refuse_nth(Call call, unsigned n) { refusal(call).at.insert(refusal(call).calls + n); }
    void refuse_all(Call call, bool on = true) { refusal(call).all = on; }
    // Calls of `call` so far, refused ones included.
    unsigned calls(Call call) const { return refusals_[static_cast<int>(call)].calls; }

  private:
    struct Made {
        splise_token token{};
        Lexed tree; // the token as a one-tree table, for rendering and its contents
    };
    struct Refusal {
        unsigned calls = 0;
        bool all = false;
        std::set<unsigned> at;
    };

    Refusal &refusal(Call call) { return refusals_[static_cast<int>(call)]; }
    bool refuse(Call call);
    uint32_t new_span(std::string text);
    // Keeps the first tree of `tree` as a new host token.
    splise_token keep(Lexed tree);
    // A text argument of a host call; records a misuse and throws for one that breaks the ABI.
    std::string_view text_arg(const char *text, size_t len, const char *call);
    std::vector<Tree> output_trees(const splise_result &result) const;
    Tree host_tree(uint32_t handle) const;

    // make_ident, or make_raw_ident with `raw`.
    splise_status ident(const char *text, size_t len, uint32_t span, splise_token *out, bool raw);
    static splise_status make_ident(void *ctx, const char *text, size_t len, uint32_t span,
                                    splise_token *out);
    static splise_status literal_from_str(void *ctx, const char *text, size_t len,
                                          splise_token *out);
    static splise_status string_literal(void *ctx, const char *text, size_t len, splise_token *out);
    static splise_status env_var(void *ctx, const char *name, size_t len, const char **value,
                                 size_t *value_len);
    static splise_status make_raw_ident(void *ctx, const char *text, size_t len, uint32_t span,
                                        splise_token *out);

    splise_host host_{};
    splise_workspace *work_ = nullptr;
    std::vector<std::string> spans_; // the text of each span id
    std::deque<Made> made_;          // host tokens by handle; a deque keeps their text in place
    uint32_t first_handle_ = 0;      // the first host token of the current call
    Lexed input_;
    splise_input input_view_{};
    std::vector<splise_record> elided_; // the records handed the engine when `elide` is set
    splise_input engine_view_{};
    std::vector<std::string> misuse_; // host calls made against the ABI during the current call
    Refusal refusals_[5];
};

} // namespace splise::test

#endif
