// The engine's ASCII helpers: character classes, the case map and hex digits, for the
// lexer checks and for the ASCII paths of the case conversions.
#ifndef SPLISE_ASCII_H
#define SPLISE_ASCII_H

#include <stdint.h>
#include <string.h>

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

// ---- Eight bytes at a time ----

// Long pieces are checked and case-mapped a word at a time: a modifier goes over its
// whole piece again.
constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x80 * kEveryByte;

inline uint64_t load_eight(const char *at) {
    uint64_t bytes;
    memcpy(&bytes, at, 8);
    return bytes;
}
inline void store_eight(char *at, uint64_t bytes) { memcpy(at, &bytes, 8); }

// Whether all eight bytes are ASCII.
constexpr bool all_ascii(uint64_t bytes) { return (bytes & kHighBits) == 0; }

// Of eight ASCII bytes, the high bit of each that lies in [first, last]. No byte
// carries into the next: each sum stays below 0x100.
constexpr uint64_t ascii_in_range(uint64_t bytes, unsigned char first, unsigned char last) {
    const uint64_t from_first = bytes + (0x80 - first) * kEveryByte; // high bit: >= first
    const uint64_t past_last = bytes + (0x7F - last) * kEveryByte;   // high bit: > last
    return (from_first ^ past_last) & kHighBits;
}

// Eight ASCII bytes through ascii_lower (ascii_upper): the case bit, 0x20, of each
// letter to change.
constexpr uint64_t ascii_lower_eight(uint64_t bytes) {
    return bytes | (ascii_in_range(bytes, 'A', 'Z') >> 2);
}
constexpr uint64_t ascii_upper_eight(uint64_t bytes) {
    return bytes ^ (ascii_in_range(bytes, 'a', 'z') >> 2);
}

} // namespace splise

#endif
