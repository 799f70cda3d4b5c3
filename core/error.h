// The one error value of the engine, and its conversion into `compile_error!` tokens.
#ifndef SPLISE_ERROR_H
#define SPLISE_ERROR_H

#include <string_view>

#include "buffer.h"
#include "host.h"

namespace splise {

struct Error {
    Span begin_span;
    Span end_span;
    Text message;

    // Error::new of one token; `new` itself is a C++ keyword.
    static Error new_(Span span, std::string_view message) { return new2(span, span, message); }
    static Error new2(Span begin, Span end, std::string_view message) {
        return Error{begin, end, Text(message)};
    }
    // "`" + the debug-quoted `text` + `tail`, as the messages about joined text read.
    static Error quoting(Span span, std::string_view text, std::string_view tail);
    // `head` + the debug-quoted `text`.
    static Error quoted_after(Span span, std::string_view head, std::string_view text);
};

// Writes `compile_error` `!` `{ "message" }` to `out`, the first two on begin_span and
// the rest on end_span. False when the host refuses to make those tokens.
[[nodiscard]] bool to_compile_error(const Error &error, const Host &host, Records &out);

} // namespace splise

#endif
