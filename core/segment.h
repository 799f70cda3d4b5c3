// The pieces of a splise operation or of an attribute value: the segment model and its
// parser (segment.cpp). Their evaluation into one text, with case modifiers and env!
// values, is in join.h.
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
    LitStr lit;           // Text: the piece as written; Env: the string literal naming the variable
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

// Reads pieces into `segments` until a `>` punct (left untaken) or the end. `nested`
// holds a cursor for each invisible group being read through.
[[nodiscard]] bool parse(Trees &tokens, Segments &segments, Buffer<Trees> &nested, Error &error);

} // namespace splise::segment

#endif
