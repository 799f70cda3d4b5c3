// Unicode text helpers of the engine: UTF-8 coding, case mappings, the Uppercase
// and identifier properties and debug quoting, all from tables of Unicode 17.0.
// UTF-8 and the identifier properties are in unicode.cpp, the case mappings and
// Uppercase in unicode_case.cpp, debug quoting in unicode_quote.cpp.
#ifndef SPLISE_UNICODE_H
#define SPLISE_UNICODE_H

#include <stddef.h>

#include "buffer.h"

namespace splise::unicode {

// The one UTF-8 validator: whether a well-formed sequence (shortest form, no
// surrogate, at most U+10FFFF) starts at byte `pos` of `text`, before its end; if so,
// sets `c` to its code point and advances `pos` past it, else leaves both alone.
bool decode(Str text, size_t &pos, char32_t &c);

// The code point starting at byte `pos` of `text`; advances `pos` past it.
// A malformed or truncated sequence yields U+FFFD and consumes one byte; at or
// past the end it yields U+FFFD and leaves `pos` alone.
char32_t decode_next(Str text, size_t &pos);

// Whether `c` is a byte after the first of a UTF-8 sequence.
inline bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether every byte of `text` is ASCII, so that the tables can be skipped.
bool is_ascii(Str text);

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(char32_t c, Text &out);

// Appends the full lowercase (uppercase) mapping of `c`, which may be several
// characters; no rule of context applies.
void append_lower(char32_t c, Text &out);
void append_upper(char32_t c, Text &out);

// The derived property Uppercase.
bool is_uppercase(char32_t c);

// The derived properties XID_Start and XID_Continue: used to tell whether a
// literal's suffix is an identifier, as rustc's lexer reads it.
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Appends the lowercase of a whole string: full mappings, and U+03A3 becomes final
// sigma where the Final_Sigma condition holds.
void to_lower(Str text, Text &out);

// Appends the uppercase of a whole string: the full mapping of each character.
void to_upper(Str text, Text &out);

// Appends `\u{...}`: the code point in lowercase hexadecimal without leading zeros.
void append_unicode_escape(char32_t c, Text &out);

// Appends `text` between double quotes, escaped as Rust's Debug for str does.
void append_debug_quote(Str text, Text &out);

} // namespace splise::unicode

#endif
