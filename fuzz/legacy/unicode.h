// Unicode text helpers of the engine: UTF-8 coding, case mappings, the Uppercase
// and identifier properties and debug quoting, all from tables of Unicode 17.0.
#ifndef SPLISE_LEGACY_UNICODE_H
#define SPLISE_LEGACY_UNICODE_H

#include <string>
#include <string_view>

namespace splise_legacy::unicode {

// The code point starting at byte `pos` of `text`; advances `pos` past it.
// A malformed or truncated sequence yields U+FFFD and consumes one byte; at or
// past the end it yields U+FFFD and leaves `pos` alone.
char32_t decode_next(std::string_view text, std::size_t &pos);

// All code points of `text`, decoded as by decode_next.
std::u32string decode(std::string_view text);

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(char32_t c, std::string &out);

// The UTF-8 form of a sequence of code points.
std::string encode(std::u32string_view chars);

// Appends the full lowercase (uppercase) mapping of `c`, which may be several
// characters; no rule of context applies.
void append_lower(char32_t c, std::string &out);
void append_upper(char32_t c, std::string &out);

// The derived property Uppercase.
bool is_uppercase(char32_t c);

// The derived properties XID_Start and XID_Continue: used to tell whether a
// literal's suffix is an identifier, as rustc's lexer reads it.
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// Lowercase of a whole string: full mappings, and U+03A3 becomes final sigma
// where the Final_Sigma condition holds.
std::string to_lower(std::string_view text);

// Uppercase of a whole string: the full mapping of each character.
std::string to_upper(std::string_view text);

// Appends `\u{...}`: the code point in lowercase hexadecimal without leading zeros.
void append_unicode_escape(char32_t c, std::string &out);

// `text` between double quotes, escaped as Rust's Debug for str does.
std::string debug_quote(std::string_view text);

} // namespace splise_legacy::unicode

#endif
