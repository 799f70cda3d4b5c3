// The engine's side of the host token interface. The engine has no token objects:
// it reads trees in place, in the input table the Rust half hands in and in the
// output records it is writing, and it writes output records directly. The host
// calls are the few things only the compiler can do (making identifiers and
// literals, reading the environment).
#ifndef SPLISE_HOST_H
#define SPLISE_HOST_H

#include <stdint.h>

#include "abi.h"
#include "buffer.h"

// The preconditions of core/abi.h are asserted where SPLISE_CHECK_CONTRACT is defined, in
// the engine's debug and fuzz builds; the crate's own build leaves them out.
#ifdef SPLISE_CHECK_CONTRACT
#define SPLISE_EXPECT(cond)                                                                        \
    ((cond) ? (void)0 : ::splise::contract_broken(#cond, __FILE__, __LINE__))
#else
#define SPLISE_EXPECT(cond) ((void)0)
#endif

namespace splise {

#ifdef SPLISE_CHECK_CONTRACT
// Reports a broken precondition of the ABI and aborts.
[[noreturn]] void contract_broken(const char *what, const char *file, int line);
// Asserts the preconditions on an input table.
void check_input(const splise_input &input);
#endif

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class Kind : uint8_t { Group, Ident, Punct, Literal };

// An opaque source location: an id into the Rust half's span table.
struct Span {
    uint32_t id = SPLISE_CALL_SITE;
    friend bool operator==(Span a, Span b) { return a.id == b.id; }
    friend bool operator!=(Span a, Span b) { return a.id != b.id; }
};

using Records = Buffer<splise_out>;

// A token the host made, with the engine's own copy of its text where the host answered
// with the text it was offered, which lasts only for the host call. The copy moves with
// the token as the buffer grows, so the text is found when it is read.
struct MadeToken {
    static constexpr size_t kOwnText = 44; // longest text the engine offers
    splise_token token;
    uint32_t own_len; // bytes in `own`; 0 when the token's text is the host's
    char own[kOwnText];
    Str text() const {
        if (own_len != 0) return Str(own, own_len);
        return Str(token.text ? token.text : "", token.text_len);
    }
};
using Tokens = Buffer<MadeToken>;

// Which table a run of records lives in.
enum class Table : uint8_t { Input, Output };

// One invocation as the engine sees it: the input table it reads, the host calls, the
// output being written, and the tokens the host made for it. A `const Invocation &` only
// reads (the input, the output so far, the made tokens); the host calls and the output's
// writer need the invocation itself.
class Invocation {
  public:
    Invocation(const splise_input &input, const splise_host &calls, Records &out, Tokens &made)
        : input_(input), calls_(calls), out_(out), made_(made) {}

    const splise_record &record(uint32_t i) const { return input_.records[i]; }
    uint32_t input_count() const { return static_cast<uint32_t>(input_.count); }
    Str text(const splise_record &r) const { return Str(input_.arena + r.text_off, r.text_len); }
    // The output as written so far; only the writer below and the host calls change it.
    const Records &out() const { return out_; }
    Records &out() { return out_; }
    const Tokens &made() const { return made_; }

    // A token the host made in this call, by its handle; null when unknown.
    const MadeToken *made(uint32_t handle) const;

    // The host calls; false when the host refuses. The token is kept in `made`.
    bool ident_new(Str text, Span span, splise_token &token);
    bool ident_new_raw(Str text, Span span, splise_token &token);
    bool literal_from_str(Str text, splise_token &token);
    bool literal_string(Str text, splise_token &token);
    // The value of an environment variable; false when not set or not UTF-8.
    bool env_var(Str name, Str &value);

  private:
    bool keep(splise_status status, splise_token &token, splise_kind kind, bool raw,
              Str offered = Str());

    const splise_input &input_;
    const splise_host &calls_;
    Records &out_;
    Tokens &made_;
};

// One token tree read in place, from either table.
struct Tree {
    Kind kind = Kind::Punct;
    Delimiter delimiter = Delimiter::None; // group
    Spacing spacing = Spacing::Alone;      // punct
    bool raw = false;                      // ident
    char32_t ch = 0;                       // punct
    Span span;
    Str text; // ident (without r#), literal: the source form
    // Where the tree's own records are, to copy it: [begin, end) of `table`.
    Table table = Table::Input;
    uint32_t begin = 0, end = 0;
    // A group's contents: [inner_begin, inner_end) of `inner_table`.
    Table inner_table = Table::Input;
    uint32_t inner_begin = 0, inner_end = 0;

    bool is_group() const { return kind == Kind::Group; }
    bool is_ident() const { return kind == Kind::Ident; }
    bool is_literal() const { return kind == Kind::Literal; }
    bool is_punct(char32_t c) const { return kind == Kind::Punct && ch == c; }
};

// Fills `t` from input record `index`: all but where the tree itself is.
inline void read_record(const Invocation &host, uint32_t index, Tree &t) {
    const splise_record &r = host.record(index);
    t.kind = static_cast<Kind>(r.kind);
    t.span = Span{r.span};
    switch (t.kind) {
    case Kind::Group:
        t.delimiter = static_cast<Delimiter>(r.delimiter);
        t.inner_table = Table::Input;
        t.inner_begin = index + 1;
        t.inner_end = index + 1 + r.size;
        break;
    case Kind::Punct:
        t.ch = r.ch;
        t.spacing = static_cast<Spacing>(r.spacing);
        break;
    case Kind::Ident:
    case Kind::Literal:
        t.raw = r.raw != 0;
        t.text = host.text(r);
        break;
    }
}

// A cursor over a run of sibling trees in one table.
class Trees {
  public:
    Trees(const Invocation &host, Table table, uint32_t begin, uint32_t end)
        : host_(&host), table_(table), pos_(begin), end_(end) {}
    // The contents of a group.
    static Trees inside(const Invocation &host, const Tree &group) {
        return Trees(host, group.inner_table, group.inner_begin, group.inner_end);
    }

    bool at_end() const { return pos_ >= end_; }
    Tree peek() const { return read(pos_); }
    Tree next() {
        Tree t = read(pos_);
        pos_ = t.end;
        return t;
    }
    void skip() { pos_ = step(pos_); }
    bool peek_is_punct(char32_t ch) const {
        if (at_end()) return false;
        if (table_ == Table::Input) {
            const splise_record &r = host_->record(pos_);
            return r.kind == SPLISE_PUNCT && r.ch == ch;
        }
        return read_output(pos_).is_punct(ch);
    }
    uint32_t pos() const { return pos_; }
    uint32_t end() const { return end_; }
    Table table() const { return table_; }
    const Invocation &host() const { return *host_; }

  private:
    // Operations are read from the input table, so that path is inline.
    Tree read(uint32_t pos) const {
        if (table_ == Table::Output) return read_output(pos);
        Tree t;
        t.begin = pos;
        t.end = step(pos);
        read_record(*host_, pos, t);
        return t;
    }
    uint32_t step(uint32_t pos) const {
        if (table_ == Table::Output) return step_output(pos);
        const splise_record &r = host_->record(pos);
        return pos + 1 + (r.kind == SPLISE_GROUP ? r.size : 0);
    }
    Tree read_output(uint32_t pos) const;
    uint32_t step_output(uint32_t pos) const;

    const Invocation *host_;
    Table table_;
    uint32_t pos_, end_;
};

// ---- Writing output records ----

inline splise_out out_record(splise_out_kind kind, uint32_t index, uint32_t span) {
    splise_out r{};
    r.kind = static_cast<uint8_t>(kind);
    r.index = index;
    r.span = span;
    return r;
}

// Writers of records. A record that cannot be written leaves `out` failed, which the
// entry reports as out of memory; every record written is whole, so reading on is safe.

// Input tree `index` as it came.
inline void put_input(Records &out, uint32_t index) {
    (void)out.push_back(out_record(SPLISE_OUT_INPUT, index, SPLISE_NO_SPAN));
}

// A host-made token, given `span` (or SPLISE_NO_SPAN to keep its own).
inline void put_host(Records &out, const splise_token &token, uint32_t span) {
    (void)out.push_back(out_record(SPLISE_OUT_HOST, token.handle, span));
}

inline void put_punct(Records &out, char32_t ch, Spacing spacing, Span span) {
    splise_out r = out_record(SPLISE_OUT_PUNCT, 0, span.id);
    r.ch = ch;
    r.spacing = static_cast<uint8_t>(spacing);
    (void)out.push_back(r);
}

// A placeholder for a group's record at `header`, filled in by close_group; false when
// it could not be written.
[[nodiscard]] inline bool open_group(Records &out, size_t &header) {
    header = out.size();
    return out.push_back(splise_out{});
}

// A new group whose children are the records after `header`, up to the end of `out`.
inline void close_group(Records &out, size_t header, Delimiter delimiter, Span span,
                        uint32_t count) {
    splise_out &r = out[header];
    r = out_record(SPLISE_OUT_GROUP, 0, span.id);
    r.delimiter = static_cast<uint8_t>(delimiter);
    r.count = count;
    r.size = static_cast<uint32_t>(out.size() - header - 1);
}

// Appends a copy of `tree` as it stands in its table.
void copy_tree(const Invocation &host, const Tree &tree, Records &to);

// Appends copies of the trees of `it` (at most `limit` of them); returns how many.
uint32_t copy_trees(const Invocation &host, Trees it, Records &to, uint32_t limit = ~0u);

} // namespace splise

#endif
