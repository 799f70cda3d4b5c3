// The joining of one attribute value into a string literal (attr_value.cpp), for the
// attributes that attr.h finds.
#ifndef SPLISE_ATTR_VALUE_H
#define SPLISE_ATTR_VALUE_H

#include <stdint.h>

#include "error.h"
#include "host.h"
#include "join.h"
#include "segment.h"

namespace splise::attr {

// `path = value` with the value replaced by one string literal carrying `span`,
// appended to `out` as `count` trees.
[[nodiscard]] bool do_splise_name_value_attr(const Host &host, Trees contents, Span span,
                                             uint32_t prefix_len, Records &out, uint32_t &count,
                                             segment::Join &join, Error &error);

} // namespace splise::attr

#endif
