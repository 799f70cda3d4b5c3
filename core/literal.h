// What the compiler's lexer accepts as one literal token, so that a joined text
// that it would refuse never reaches the host.
#ifndef SPLISE_LITERAL_H
#define SPLISE_LITERAL_H

#include <string_view>

namespace splise {

// Whether `text` is one numeric literal token: digits of its base, an exponent
// with digits, and an optional identifier suffix.
bool is_numeric_literal(std::string_view text);

} // namespace splise

#endif
