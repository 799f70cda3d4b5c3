#include "error.h"

namespace splise {

bool to_compile_error(const Error &error, const Host &host, Records &out) {
    splise_token ident, literal;
    if (!host.ident_new("compile_error", error.begin_span, ident)) return false;
    if (!host.literal_string(error.message, literal)) return false;
    put_host(out, ident, SPLISE_NO_SPAN);
    put_punct(out, '!', Spacing::Alone, error.begin_span);
    size_t group = out.size();
    out.emplace_back();
    put_host(out, literal, error.end_span.id);
    close_group(out, group, Delimiter::Brace, error.end_span, 1);
    return true;
}

} // namespace splise
