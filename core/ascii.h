// The engine's ASCII helpers: character classes, the case map and hex digits, for the
// lexer checks and for the ASCII paths of the case conversions.
#ifndef SPLISE_ASCII_H
#define SPLISE_ASCII_H

#include <stdint.h>

namespace splise {

// Whether `c` is an ASCII decimal digit.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }

// The ASCII case map: A-Z and a-z only, every other byte as it is.
inline char ascii_lower(char c) {
    return is_ascii_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char ascii_upper(char c) {
    return is_ascii_lower(c) ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether `c` is an ASCII hexadecimal digit, and its value.
inline bool hex_digit(char c, uint32_t &value) {
    if (is_digit(c))
        value = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<uint32_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

} // namespace splise

#endif
