// What the compiler's lexer accepts as one literal token, so that a joined text
// that it would refuse never reaches the host.
#ifndef SPLISE_LITERAL_H
#define SPLISE_LITERAL_H

#include <stdint.h>

#include "buffer.h"

namespace splise {

// Whether `c` is an ASCII decimal digit.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `c` is an ASCII hexadecimal digit, and its value.
inline bool hex_digit(char c, uint32_t &value) {
    if (c >= '0' && c <= '9')
        value = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<uint32_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

// Whether `text` lexes, as rustc lexes it, as exactly one numeric literal token with
// no lexer error: digits of its base (at least one, none outside the base), for base
// 10 an optional fraction and exponent with digits, then an optional identifier
// suffix. The suffix is not judged: which suffixes a type takes is checked where the
// literal is used, as for a literal the user wrote.
bool is_numeric_literal(Str text);

// Whether `text` is exactly one string literal token, `"` to `"`, with only valid
// escapes; a joined attribute value is checked before the host reads it.
bool is_string_literal(Str text);

} // namespace splise

#endif
