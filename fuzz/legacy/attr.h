// Attributes whose value is a run of string-like pieces, joined into one string literal.
#ifndef SPLISE_LEGACY_ATTR_H
#define SPLISE_LEGACY_ATTR_H

#include <cstddef>
#include <string_view>

#include "error.h"
#include "host.h"

namespace splise_legacy::attr {

// The walked contents of an attribute's bracket group (or of one list entry);
// sets `modified` when it returns rewritten contents.
Result<TokenStream> expand_attr(TokenStream contents, Span span, bool &modified, const Host &host);

bool is_stringlike(const TokenTree &tree);

// Whether `text` is exactly one string literal token, `"` to `"`, with only valid
// escapes; the joined value is checked before the host reads it.
bool is_string_literal(std::string_view text);

// `path = value` with the value replaced by one string literal carrying `span`.
Result<TokenStream> do_splise_name_value_attr(TokenStream contents, Span span, size_t prefix_len,
                                              const Host &host);

} // namespace splise_legacy::attr

#endif
