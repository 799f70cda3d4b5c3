// What the compiler's lexer accepts as one literal token, so that a joined text
// that it would refuse never reaches the host.
#ifndef SPLISE_LITERAL_H
#define SPLISE_LITERAL_H

#include "ascii.h"
#include "buffer.h"

namespace splise {

// Whether `text` lexes, as rustc lexes it, as exactly one numeric literal token with
// no lexer error: digits of its base (at least one, none outside the base), for base
// 10 an optional fraction and exponent with digits, then an optional identifier
// suffix. The suffix is not judged: which suffixes a type takes is checked where the
// literal is used, as for a literal the user wrote.
bool is_numeric_literal(Str text);

// Whether `text` is exactly one string literal token, `"` to `"`, with only valid
// escapes; a joined attribute value is checked before the host reads it.
bool is_string_literal(Str text);

// Whether `text` is a string literal without prefix or suffix, as env! takes one: a
// plain one ("...", with only valid escapes) or a raw one (r"...", r#"..."#).
bool is_str_literal(Str text);

// The contents of such a literal, between its quotes, as written.
Str str_literal_contents(Str text);

// Appends the value of such a literal to `out`, as the compiler decodes it: each escape
// is its character and a line continuation (a backslash, a newline and the whitespace
// after it) is nothing; a raw string's value is its contents as they stand.
void str_literal_value(Str text, Text &out);

} // namespace splise

#endif
