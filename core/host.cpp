#include "host.h"

#include <string.h>

#include "unicode.h"

namespace splise {

// ---- Host calls ----

const MadeToken *Invocation::made(uint32_t handle) const {
    // Hosts hand out handles in order, so the token is usually found at once.
    if (!made_.empty()) {
        uint32_t first = made_.front().token.handle;
        if (handle >= first && handle - first < made_.size() &&
            made_[handle - first].token.handle == handle)
            return &made_[handle - first];
    }
    for (const MadeToken &t : made_)
        if (t.token.handle == handle) return &t;
    return nullptr;
}

bool Invocation::keep(splise_status status, splise_token &token, splise_kind kind, bool raw,
                      Str offered) {
    if (status != SPLISE_OK) return false;
    // What the call made, as the contract says; only asserted in contract builds.
    (void)kind;
    (void)raw;
    SPLISE_EXPECT(token.kind == kind);
    SPLISE_EXPECT(token.raw == (raw ? 1 : 0));
    SPLISE_EXPECT(token.text != nullptr && token.text_len > 0);
    SPLISE_EXPECT(token.span != SPLISE_NO_SPAN);
    SPLISE_EXPECT(made_.empty() || token.handle == made_.back().token.handle + 1);
    if (!token.text) token.text_len = 0;
    MadeToken made{token, 0, {}};
    // The host answered with the text it was offered, which is the engine's own and
    // changes after the call: the token keeps a copy.
    if (!offered.empty() && token.text == offered.data() && token.text_len == offered.size()) {
        memcpy(made.own, offered.data(), offered.size());
        made.own_len = static_cast<uint32_t>(offered.size());
        made.token.text = nullptr;
    }
    // A token that cannot be kept counts as refused; the entry then reports memory.
    return made_.push_back(made);
}

namespace {
// An identifier made of ASCII text displays that text (raw ones after their r#): the
// engine offers it in the token it hands the call, and the host may answer with it rather
// than read back what the compiler displays. Only a text short enough to be kept in the
// token is offered.
Str offer_ascii(Str text, splise_token &token) {
    token = splise_token{};
    if (text.size() > MadeToken::kOwnText || !unicode::is_ascii(text)) return Str();
    token.text = text.data();
    token.text_len = text.size();
    return text;
}
} // namespace

bool Invocation::ident_new(Str text, Span span, splise_token &token) {
    Str offered = offer_ascii(text, token);
    return keep(calls_.make_ident(calls_.ctx, text.data(), text.size(), span.id, &token), token,
                SPLISE_IDENT, false, offered);
}

bool Invocation::ident_new_raw(Str text, Span span, splise_token &token) {
    Str offered = offer_ascii(text, token);
    return keep(calls_.make_raw_ident(calls_.ctx, text.data(), text.size(), span.id, &token), token,
                SPLISE_IDENT, true, offered);
}

bool Invocation::literal_from_str(Str text, splise_token &token) {
    token = splise_token{};
    return keep(calls_.literal_from_str(calls_.ctx, text.data(), text.size(), &token), token,
                SPLISE_LITERAL, false);
}

bool Invocation::literal_string(Str text, splise_token &token) {
    token = splise_token{};
    return keep(calls_.string_literal(calls_.ctx, text.data(), text.size(), &token), token,
                SPLISE_LITERAL, false);
}

bool Invocation::env_var(Str name, Str &value) {
    const char *v = nullptr;
    size_t len = 0;
    if (calls_.env_var(calls_.ctx, name.data(), name.size(), &v, &len) != SPLISE_OK) return false;
    SPLISE_EXPECT(v != nullptr || len == 0);
    value = v ? Str(v, len) : Str();
    return true;
}

// ---- Reading trees in place ----

Tree Trees::read_output(uint32_t pos) const {
    Tree t;
    t.table = Table::Output;
    t.begin = pos;
    t.end = step_output(pos);
    const splise_out &o = host_->out()[pos];
    switch (o.kind) {
    case SPLISE_OUT_INPUT:
        read_record(*host_, o.index, t);
        break;
    case SPLISE_OUT_HOST:
        if (const MadeToken *made = host_->made(o.index)) {
            t.kind = static_cast<Kind>(made->token.kind);
            t.raw = made->token.raw != 0;
            t.span = Span{made->token.span};
            t.text = made->text();
        }
        break;
    case SPLISE_OUT_PUNCT:
        t.kind = Kind::Punct;
        t.ch = o.ch;
        t.spacing = static_cast<Spacing>(o.spacing);
        t.span = Span{SPLISE_CALL_SITE};
        break;
    default:
        t.kind = Kind::Group;
        t.delimiter = static_cast<Delimiter>(o.delimiter);
        t.span = Span{SPLISE_CALL_SITE};
        t.inner_table = Table::Output;
        t.inner_begin = pos + 1;
        t.inner_end = t.end;
        break;
    }
    if (o.span != SPLISE_NO_SPAN) t.span = Span{o.span};
    return t;
}

uint32_t Trees::step_output(uint32_t pos) const {
    const splise_out &o = host_->out()[pos];
    return pos + 1 + (o.kind == SPLISE_OUT_GROUP ? o.size : 0);
}

void copy_tree(const Invocation &host, const Tree &tree, Records &to) {
    if (tree.table == Table::Input) {
        put_input(to, tree.begin);
        return;
    }
    (void)to.append(host.out().data() + tree.begin, tree.end - tree.begin);
}

uint32_t copy_trees(const Invocation &host, Trees it, Records &to, uint32_t limit) {
    uint32_t n = 0;
    for (; n < limit && !it.at_end(); ++n)
        copy_tree(host, it.next(), to);
    return n;
}

} // namespace splise
