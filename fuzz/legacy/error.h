// The one error value of the engine, and its conversion into `compile_error!` tokens.
#ifndef SPLISE_LEGACY_ERROR_H
#define SPLISE_LEGACY_ERROR_H

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "host.h"

namespace splise_legacy {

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

// A result or the first Error.
template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    T &value() { return std::get<0>(v_); }
    Error &error() { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// Thrown only inside the engine when the host refuses a token that cannot be
// refused (such as `compile_error`); the entry point reports it.
struct HostRefused {};

// `compile_error` `!` `{ "message" }`, the first two on begin_span, the rest on end_span.
TokenStream to_compile_error(const Error &error, const Host &host);

} // namespace splise

#endif
