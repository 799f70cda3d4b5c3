/*
 * Builds the engine's error values and turns one into the tokens of a `compile_error!` call. Each
 * maker copies its text into the error's own message; when that message cannot grow it is marked
 * failed, and is_oom() then speaks for the error instead of its text.
 */
#include "error.h"

#include "unicode.h"

namespace splise {

Error Error::new2(Span begin, Span end, Str message) {
    Error e;
    e.begin_span = begin;
    e.end_span = end;
    e.message.assign(message);
    return e;
}

Error Error::quoting(Span span, Str text, Str tail) {
    Error e;
    e.begin_span = e.end_span = span;
    e.message += '`';
    unicode::append_debug_quote(text, e.message);
    e.message += tail;
    return e;
}

Error Error::quoted_after(Span span, Str head, Str text) {
    Error e;
    e.begin_span = e.end_span = span;
    e.message.assign(head);
    unicode::append_debug_quote(text, e.message);
    return e;
}

bool to_compile_error(const Error &error, Invocation &host, Records &out) {
    splise_token ident, literal;
    // Both host tokens are made before the first write, so a refusal leaves `out` as it was.
    if (!host.ident_new("compile_error", error.begin_span, ident)) return false;
    if (!host.literal_string(error.message, literal)) return false;
    put_host(out, ident, SPLISE_NO_SPAN);
    put_punct(out, '!', Spacing::Alone, error.begin_span);
    size_t group = 0;
    if (!open_group(out, group)) return false;
    put_host(out, literal, error.end_span.id);
    close_group(out, group, Delimiter::Brace, error.end_span, 1);
    return true;
}

} // namespace splise
