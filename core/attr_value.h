// The joining of one attribute value into a string literal or a `::core::concat!` call
// (attr_value.cpp), for the attributes that attr.h finds.
#ifndef SPLISE_ATTR_VALUE_H
#define SPLISE_ATTR_VALUE_H

#include <stdint.h>

#include "error.h"
#include "host.h"
#include "join.h"
#include "segment.h"

namespace splise::attr {

// Whether a value holds a macro call, when known.
enum class Calls : uint8_t { Unknown, None, Some };

// `path = value` with the value replaced by one string literal carrying `span`, or,
// when it holds a macro call among other pieces, by `::core::concat!(...)` of the
// macro calls as they came and of a string literal carrying `span` for each run of
// the other pieces; appended to `out` as `count` trees. A caller that gives `calls`
// has found two or more pieces in the value.
[[nodiscard]] bool do_splise_name_value_attr(Invocation &host, Trees contents, Span span,
                                             uint32_t prefix_len, Records &out, uint32_t &count,
                                             segment::Join &join, Error &error,
                                             Calls calls = Calls::Unknown);

} // namespace splise::attr

#endif
