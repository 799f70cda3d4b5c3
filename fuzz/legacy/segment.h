// The pieces of a splise operation or of an attribute value: the segment model,
// its parser, and its evaluation into one text with case modifiers and env! values.
#ifndef SPLISE_LEGACY_SEGMENT_H
#define SPLISE_LEGACY_SEGMENT_H

#include <string>
#include <vector>

#include "error.h"
#include "host.h"

namespace splise_legacy::segment {

// A text together with the span of the token that supplied it.
struct LitStr {
    std::string value;
    Span span;
};

struct Segment {
    enum class Kind : uint8_t { Text, Apostrophe, Env, Modifier };
    Kind kind = Kind::Text;
    LitStr lit;      // Text: the piece; Env: the variable's name and the string literal's span
    Span span;       // Apostrophe: the `'`; Modifier: the `:`
    TokenTree ident; // Modifier: the identifier after the `:`

    static Segment text(std::string value, Span span) {
        Segment s;
        s.lit = LitStr{std::move(value), span};
        return s;
    }
};

using Segments = std::vector<Segment>;

// Reads pieces until a `>` punct (left untaken) or the end of the stream.
Result<Segments> parse(TokenStream::Iter &tokens);

// Joins the segments into one text; reads the environment for env! pieces.
Result<std::string> splise(const Segments &segments, const Host &host);

} // namespace splise_legacy::segment

#endif
