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
    // Separator: a `::` between the segments of a path, read only inside an operation.
    enum class Kind : uint8_t { Text, Apostrophe, Env, Modifier, Separator };
    static constexpr uint32_t kNoTree = 0xFFFFFFFFu;
    Kind kind = Kind::Text;
    LitStr lit;           // Text: the piece as written; Env: the string literal naming the variable
    Span span;            // Apostrophe: the `'`; Modifier: the `:`; Separator: its first `:`
    Span name_span;       // Modifier: the identifier after the `:`; Separator: its second `:`
    bool literal = false; // Text: the piece is a literal's source text
    Str name;             // Modifier: that identifier's text, empty when it is raw
    uint32_t tree = kNoTree; // Text from an identifier: its input record, to copy it as it came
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
// holds a cursor for each invisible group being read through. With `paths`, a `::` (a
// Joint `:` and a `:`) is a Separator; without, it is a `:` before no identifier.
[[nodiscard]] bool parse(Trees &tokens, Segments &segments, Buffer<Trees> &nested, Error &error,
                         bool paths = false);

} // namespace splise::segment

#endif
