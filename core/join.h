// The evaluation of segments (segment.h) into one text (join.cpp): the case modifiers,
// env! values and a lifetime's quote.
#ifndef SPLISE_JOIN_H
#define SPLISE_JOIN_H

#include "buffer.h"
#include "error.h"
#include "host.h"
#include "segment.h"

namespace splise::segment {

// Appends what a literal piece, as written, contributes to the joined text; an
// identifier or `_` contributes itself.
using Piece = void (*)(Str written, Text &out);

// Joins the segments (of one path segment: no Separator among them) into `text`; reads the
// environment for env! pieces. `scratch` is a buffer for case conversion. With `raw` given, the
// marker `:raw` is known and sets it; without, `:raw` is an unsupported modifier.
[[nodiscard]] bool splise(const Segment *begin, const Segment *end, Piece piece, bool *raw,
                          Invocation &host, Text &text, Text &scratch, Error &error);
[[nodiscard]] inline bool splise(const Segments &segments, Piece piece, bool *raw, Invocation &host,
                                 Text &text, Text &scratch, Error &error) {
    return splise(segments.begin(), segments.end(), piece, raw, host, text, scratch, error);
}

} // namespace splise::segment

#endif
