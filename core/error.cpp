#include "error.h"

#include "unicode.h"

namespace splise {

Error Error::quoting(Span span, std::string_view text, std::string_view tail) {
    Error e{span, span, Text("`")};
    unicode::append_debug_quote(text, e.message);
    e.message += tail;
    return e;
}

Error Error::quoted_after(Span span, std::string_view head, std::string_view text) {
    Error e{span, span, Text(head)};
    unicode::append_debug_quote(text, e.message);
    return e;
}

bool to_compile_error(const Error &error, const Host &host, Records &out) {
    splise_token ident, literal;
    if (!host.ident_new("compile_error", error.begin_span, ident)) return false;
    if (!host.literal_string(error.message, literal)) return false;
    put_host(out, ident, SPLISE_NO_SPAN);
    put_punct(out, '!', Spacing::Alone, error.begin_span);
    size_t group = open_group(out);
    put_host(out, literal, error.end_span.id);
    close_group(out, group, Delimiter::Brace, error.end_span, 1);
    return true;
}

} // namespace splise
