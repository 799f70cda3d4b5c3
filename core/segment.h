// The pieces of a splise operation or of an attribute value: the segment model, its
// parser (segment.cpp), and its evaluation into one text with case modifiers and env!
// values (join.cpp).
#ifndef SPLISE_SEGMENT_H
#define SPLISE_SEGMENT_H

#include "buffer.h"
#include "error.h"
#include "host.h"

namespace splise::segment {

// A text together with the span of the token that supplied it. The text is a view
// of the token's own text, valid for the whole invocation.
struct LitStr {
    Str value;
    Span span;
};

struct Segment {
    enum class Kind : uint8_t { Text, Apostrophe, Env, Modifier };
    Kind kind = Kind::Text;
    LitStr lit;           // Text: the piece as written; Env: the variable's name and its literal
    Span span;            // Apostrophe: the `'`; Modifier: the `:`
    Span name_span;       // Modifier: the identifier after the `:`
    bool literal = false; // Text: the piece is a literal's source text
    Str name;             // Modifier: that identifier's text, empty when it is raw
};

using Segments = Buffer<Segment>;

// The buffers of one join, reused from one operation or attribute to the next.
struct Join {
    Segments segments;
    Buffer<Trees> nested; // cursors into invisible groups while parsing
    Text text;            // the joined text
    Text scratch;         // case conversion, quoting
};

// Appends what a literal piece, as written, contributes to the joined text; an
// identifier or `_` contributes itself.
using Piece = void (*)(Str written, Text &out);

// Reads pieces into `segments` until a `>` punct (left untaken) or the end. `nested`
// holds a cursor for each invisible group being read through.
[[nodiscard]] bool parse(Trees &tokens, Segments &segments, Buffer<Trees> &nested, Error &error);

// Joins the segments into `text`; reads the environment for env! pieces. `scratch`
// is a buffer for case conversion. With `raw` given, the marker `:raw` is known and
// sets it; without, `:raw` is an unsupported modifier.
[[nodiscard]] bool splise(const Segments &segments, Piece piece, bool *raw, const Host &host,
                          Text &text, Text &scratch, Error &error);

} // namespace splise::segment

#endif
