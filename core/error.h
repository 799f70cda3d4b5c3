// The one error value of the engine, and its conversion into `compile_error!` tokens.
#ifndef SPLISE_ERROR_H
#define SPLISE_ERROR_H

#include "buffer.h"
#include "host.h"

namespace splise {

struct Error {
    Span begin_span;
    Span end_span;
    Text message;
    bool out_of_memory = false; // no message: the entry reports running out of memory

    // Memory ran out; reported at the entry, whatever else failed.
    static Error oom() {
        Error e;
        e.out_of_memory = true;
        return e;
    }
    bool is_oom() const { return out_of_memory || message.failed(); }

    // Error::new of one token; `new` itself is a C++ keyword.
    static Error new_(Span span, Str message) { return new2(span, span, message); }
    // Out of line, as the others: errors are rare, and every file makes them.
    static Error new2(Span begin, Span end, Str message);
    // "`" + the debug-quoted `text` + `tail`, as the messages about joined text read.
    static Error quoting(Span span, Str text, Str tail);
    // `head` + the debug-quoted `text`.
    static Error quoted_after(Span span, Str head, Str text);
};

// Writes `compile_error` `!` `{ "message" }` to `out`, the first two on begin_span and
// the rest on end_span. False when the host refuses to make those tokens.
[[nodiscard]] bool to_compile_error(const Error &error, Invocation &host, Records &out);

} // namespace splise

#endif
