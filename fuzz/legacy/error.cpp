/*
 * Builds the tokens that stand in for a failed expansion: the name and the message literal come
 * from the host, the bang and braces are made here, and a refused name or literal throws
 * HostRefused.
 */
#include "error.h"

namespace splise_legacy {

TokenStream to_compile_error(const Error &error, const Host &host) {
    std::optional<TokenTree> ident = host.ident_new("compile_error", error.begin_span);
    std::optional<TokenTree> literal = host.literal_string(error.message);
    if (!ident || !literal) throw HostRefused{};

    TokenTree bang = TokenTree::punct('!', Spacing::Alone);
    bang.set_span(error.begin_span);
    literal->set_span(error.end_span);
    TokenStream body;
    body.push(*literal);
    TokenTree group = TokenTree::group(Delimiter::Brace, body);
    group.set_span(error.end_span);

    TokenStream out;
    out.push(*ident);
    out.push(bang);
    out.push(group);
    return out;
}

} // namespace splise
