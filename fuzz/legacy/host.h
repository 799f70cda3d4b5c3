// The first engine's host token model, kept for comparison with the current engine.
// The engine's side of the host token interface: TokenStream, TokenTree and Span
// over the flat tables that the Rust half hands in, and the host calls that only
// the compiler can answer (making identifiers and literals, the environment).
#ifndef SPLISE_LEGACY_HOST_H
#define SPLISE_LEGACY_HOST_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "abi.h"
#include "literal.h"
#include "unicode.h"

namespace splise_legacy {

// The engine as it was, kept beside the current one to compare their answers.

using splise::is_numeric_literal;

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class Kind : uint8_t { Group, Ident, Punct, Literal };

// An opaque source location: an id into the Rust half's span table.
struct Span {
    uint32_t id = SPLISE_CALL_SITE;
    static Span call_site() { return Span{}; }
    friend bool operator==(Span a, Span b) { return a.id == b.id; }
    friend bool operator!=(Span a, Span b) { return a.id != b.id; }
};

class TokenTree;

// An ordered sequence of trees: a view over a range of the input table, or a
// shared vector of trees. Copies are cheap; appending copies only when shared.
class TokenStream {
  public:
    TokenStream() = default;
    TokenStream(const TokenStream &) = default;
    TokenStream(TokenStream &&) noexcept = default;
    TokenStream &operator=(const TokenStream &other) {
        TokenStream copy(other);
        swap(copy); // the old trees go with `copy`, through the destructor
        return *this;
    }
    TokenStream &operator=(TokenStream &&other) noexcept {
        TokenStream taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~TokenStream() {
        if (trees_ && trees_.use_count() == 1) release(std::move(trees_));
    }
    void swap(TokenStream &other) noexcept {
        std::swap(input_, other.input_);
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        trees_.swap(other.trees_);
    }

    static TokenStream of_input(const splise_input *input, uint32_t begin, uint32_t end) {
        TokenStream s;
        s.input_ = input;
        s.begin_ = begin;
        s.end_ = end;
        return s;
    }

    bool is_empty() const;
    size_t len() const;
    void push(TokenTree tree);
    void extend(const TokenStream &other);

    // A cursor over the top-level trees, with one tree of look-ahead.
    class Iter;
    Iter iter() const;

  private:
    friend class Iter;
    friend void emit(const TokenStream &stream, std::vector<splise_out> &out);
    size_t start() const { return trees_ ? 0 : begin_; }
    size_t stop() const;
    TokenTree at(size_t pos) const;
    bool is_punct_at(size_t pos, char32_t ch) const;
    size_t step(size_t pos) const;
    void own();
    static void release(std::shared_ptr<std::vector<TokenTree>> trees) noexcept;

    const splise_input *input_ = nullptr;
    uint32_t begin_ = 0, end_ = 0;
    std::shared_ptr<std::vector<TokenTree>> trees_;
};

class TokenStream::Iter {
  public:
    explicit Iter(const TokenStream &s) : stream_(s), pos_(s.start()) {}
    std::optional<TokenTree> next();
    std::optional<TokenTree> peek() const;
    // Whether the next tree is a punct `ch`, without making the tree.
    bool peek_is_punct(char32_t ch) const;
    // Steps over the next tree without making it.
    void skip() {
        if (!at_end()) pos_ = stream_.step(pos_);
    }
    bool at_end() const { return pos_ >= stream_.stop(); }

  private:
    TokenStream stream_;
    size_t pos_;
};

inline TokenStream::Iter TokenStream::iter() const { return Iter(*this); }

// One token tree. `input` names the input record it is, as it came; `host` the
// host-made token it is. A tree with neither is new (a punct or a group).
class TokenTree {
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    static TokenTree group(Delimiter delimiter, TokenStream stream);
    static TokenTree punct(char32_t ch, Spacing spacing);
    static TokenTree from_record(const splise_input *input, uint32_t index);
    static TokenTree from_host(const splise_token &token);

    Kind kind() const { return kind_; }
    bool is_group() const { return kind_ == Kind::Group; }
    bool is_ident() const { return kind_ == Kind::Ident; }
    bool is_punct() const { return kind_ == Kind::Punct; }
    bool is_literal() const { return kind_ == Kind::Literal; }
    bool is_punct(char32_t ch) const { return kind_ == Kind::Punct && ch_ == ch; }

    Span span() const { return span_; }
    void set_span(Span span) {
        span_ = span;
        span_set_ = true;
    }
    bool span_was_set() const { return span_set_; }

    // Group
    Delimiter delimiter() const { return delimiter_; }
    const TokenStream &stream() const { return stream_; }
    // Punct
    char32_t as_char() const { return ch_; }
    Spacing spacing() const { return spacing_; }
    // Ident: the name without r#; Literal: the source form.
    std::string_view text() const { return text_; }
    bool is_raw() const { return raw_; }

    uint32_t input_index() const { return input_; }
    uint32_t host_handle() const { return host_; }

  private:
    friend class TokenStream; // takes nested streams apart without recursion
    Kind kind_ = Kind::Punct;
    Delimiter delimiter_ = Delimiter::None;
    Spacing spacing_ = Spacing::Alone;
    bool raw_ = false;
    bool span_set_ = false;
    char32_t ch_ = 0;
    Span span_;
    uint32_t input_ = kNone;
    uint32_t host_ = kNone;
    std::string_view text_;
    TokenStream stream_;
};

// The host of one invocation: the input tables and the calls into the compiler.
class Host {
  public:
    Host(const splise_input &input, const splise_host &calls) : input_(input), calls_(calls) {}

    TokenStream input_stream() const {
        return TokenStream::of_input(&input_, 0, static_cast<uint32_t>(input_.count));
    }

    // Ident::new(text, span); nullopt when the host refuses the text.
    std::optional<TokenTree> ident_new(std::string_view text, Span span) const;
    // Literal::from_str(text); nullopt on LexError or a raised failure.
    std::optional<TokenTree> literal_from_str(std::string_view text) const;
    // The first tree of TokenStream::from_str(text), and how many trees it read.
    std::optional<TokenTree> stream_first_from_str(std::string_view text, size_t *count) const;
    // Literal::string(text), with the call-site span.
    std::optional<TokenTree> literal_string(std::string_view text) const;
    // The value of an environment variable; nullopt when not set or not UTF-8.
    std::optional<std::string_view> env_var(std::string_view name) const;

  private:
    const splise_input &input_;
    const splise_host &calls_;
};

// Writes `stream` as preorder output records.
void emit(const TokenStream &stream, std::vector<splise_out> &out);

} // namespace splise

#endif
