// One splise operation, once the walk has found it: its bracket group read into
// segments, and the token that their joined text becomes.
#ifndef SPLISE_OPERATION_H
#define SPLISE_OPERATION_H

#include <stdint.h>

#include "buffer.h"
#include "error.h"
#include "host.h"
#include "segment.h"

namespace splise {

// The segments of one operation, the contents of its bracket group.
[[nodiscard]] bool parse_bracket_as_segments(Trees it, Span span, segment::Segments &segments,
                                             Buffer<Trees> &nested, Error &error);

// Appends what a literal piece of an operation contributes to the joined text.
void operation_piece(Str written, Text &out);

// What a result marked `:raw` becomes: refused when no raw identifier can have it, a
// raw identifier when it is a keyword of any edition, else made as if unmarked.
enum class RawResult : uint8_t { Refused, Keyword, Plain };
RawResult raw_result(Str text);

// Writes the token that replaces an operation (a literal, a lifetime or an
// identifier) and returns how many trees it wrote, or 0 with `error` set. With `raw`
// (the operation was marked `:raw`), a keyword becomes a raw identifier.
uint32_t splised_to_tokens(Str text, Span span, bool raw, Invocation &host, Error &error);

// Whether the segments of an operation make a path: a `::` stands among them.
bool is_path(const segment::Segments &segments);

// Writes the path that replaces an operation whose segments hold a `::`, each path
// segment joined as an operation's pieces are, and returns how many trees it wrote, or
// 0 with `error` set. `text` and `scratch` are the join's buffers.
uint32_t splised_path_to_tokens(const segment::Segments &segments, Span span, Invocation &host,
                                Text &text, Text &scratch, Error &error);

} // namespace splise

#endif
