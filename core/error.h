// The one error value of the engine, and its conversion into `compile_error!` tokens.
#ifndef SPLISE_ERROR_H
#define SPLISE_ERROR_H

#include <string>
#include <string_view>

#include "host.h"

namespace splise {

struct Error {
    Span begin_span;
    Span end_span;
    std::string message;

    // Error::new of one token; `new` itself is a C++ keyword.
    static Error new_(Span span, std::string_view message) { return new2(span, span, message); }
    static Error new2(Span begin, Span end, std::string_view message) {
        return Error{begin, end, std::string(message)};
    }
};

// Writes `compile_error` `!` `{ "message" }` to `out`, the first two on begin_span and
// the rest on end_span. False when the host refuses to make those tokens.
[[nodiscard]] bool to_compile_error(const Error &error, const Host &host, Records &out);

} // namespace splise

#endif
