#include "macro_call.h"

namespace splise::attr {

namespace {

// The second `:` of a `::` whose Joint first `:` is `colon`, and the tree after it,
// into `next`; each tree is read once.
bool take_second_colon(const Tree &colon, Trees &at, Tree &next) {
    if (colon.spacing != Spacing::Joint || at.at_end() || !at.next().is_punct(':') || at.at_end())
        return false;
    next = at.next();
    return true;
}

// `a::b!(...)`, `::a!(...)`, `a![...]` or `a!{...}` standing bare, from `first`, the
// tree at `it`, already read.
bool take_bare_macro_call(Trees &it, const Tree &first) {
    if (!first.is_ident() && !first.is_punct(':')) return false;
    Trees at(it.host(), it.table(), first.end, it.end());
    Tree t = first;
    if (t.is_punct(':') && !take_second_colon(t, at, t)) return false; // a leading `::`
    for (;;) {
        if (!t.is_ident() || at.at_end()) return false;
        t = at.next();
        if (t.is_punct('!')) break;
        if (!t.is_punct(':') || !take_second_colon(t, at, t)) return false;
    }
    if (at.at_end()) return false;
    Tree group = at.next();
    if (!group.is_group() || group.delimiter == Delimiter::None) return false;
    it = at;
    return true;
}

} // namespace

bool is_mark(const Tree &tree) {
    return tree.is_punct('\'') || (tree.is_punct(':') && tree.spacing == Spacing::Alone);
}

bool take_macro_call(const Invocation &host, Trees &it, const Tree &first) {
    if (take_bare_macro_call(it, first)) return true;
    // An invisible group (a macro variable) holding one macro call, looked through
    // at any depth without recursion.
    Tree t = first;
    while (t.is_group() && t.delimiter == Delimiter::None) {
        Trees inside = Trees::inside(host, t);
        if (inside.at_end()) return false;
        Tree only = inside.peek();
        Trees call = inside;
        if (take_bare_macro_call(call, only) && call.at_end()) {
            it.skip();
            return true;
        }
        inside.skip();
        if (!inside.at_end()) return false;
        t = only;
    }
    return false;
}

} // namespace splise::attr
