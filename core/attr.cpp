#include "attr.h"

namespace splise::attr {

Result<TokenStream> expand_attr(TokenStream contents, Span, bool &, const Host &) {
    return contents;
}

bool is_stringlike(const TokenTree &) { return false; }

Result<TokenStream> do_splise_name_value_attr(TokenStream contents, Span, size_t, const Host &) {
    return contents;
}

} // namespace splise::attr
