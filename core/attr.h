// Attributes whose value is a run of string-like pieces, joined into one string literal,
// or string-like pieces and macro calls, joined into one `::core::concat!` call: which
// contents qualify, lists of them included, in attr.cpp; the joining of one value in
// attr_value.cpp.
#ifndef SPLISE_ATTR_H
#define SPLISE_ATTR_H

#include <stdint.h>

#include "error.h"
#include "host.h"
#include "segment.h"

namespace splise::attr {

// The walked contents of an attribute's bracket group. When it rewrites them it sets
// `modified` and leaves the new contents in `out`, `count` trees of them.
[[nodiscard]] bool expand_attr(const Host &host, Trees contents, Span span, bool &modified,
                               Records &out, uint32_t &count, segment::Join &join, Error &error);

bool is_stringlike(const Host &host, const Tree &tree);

// A macro call at `it`, whose first tree `first` the caller has read: an optional
// leading `::`, identifiers separated by `::`, a `!` and one delimited group; or an
// invisible group holding exactly one, at any depth. When there is one, moves `it`
// past it.
bool take_macro_call(const Host &host, Trees &it, const Tree &first);

// Whether a value holds a macro call, when known.
enum class Calls : uint8_t { Unknown, None, Some };

// `path = value` with the value replaced by one string literal carrying `span`, or,
// when it holds a macro call among other pieces, by `::core::concat!(...)` of the
// macro calls as they came and of a string literal carrying `span` for each run of
// the other pieces; appended to `out` as `count` trees. A caller that gives `calls`
// has found two or more pieces in the value.
[[nodiscard]] bool do_splise_name_value_attr(const Host &host, Trees contents, Span span,
                                             uint32_t prefix_len, Records &out, uint32_t &count,
                                             segment::Join &join, Error &error,
                                             Calls calls = Calls::Unknown);

} // namespace splise::attr

#endif
