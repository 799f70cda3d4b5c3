// Attributes whose value is a run of string-like pieces, joined into one string literal,
// or string-like pieces and macro calls, joined into one `::core::concat!` call: which
// contents qualify, lists of them included, in attr.cpp; the joining of one value in
// attr_value.h, which expand_attr calls.
#ifndef SPLISE_ATTR_H
#define SPLISE_ATTR_H

#include <stdint.h>

#include "attr_value.h"
#include "error.h"
#include "host.h"
#include "segment.h"

namespace splise::attr {

// The walked contents of an attribute's bracket group. When it rewrites them it sets
// `modified` and leaves the new contents in `out`, `count` trees of them.
[[nodiscard]] bool expand_attr(Invocation &host, Trees contents, Span span, bool &modified,
                               Records &out, uint32_t &count, segment::Join &join, Error &error);

bool is_stringlike(const Invocation &host, const Tree &tree);

} // namespace splise::attr

#endif
