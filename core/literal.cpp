#include "literal.h"

#include <stddef.h>
#include <stdint.h>

#include "unicode.h"

namespace splise {

// ---- Numeric literals ----

namespace {

// Reads digits of a base and `_` separators; true when at least one digit was read
// and every digit belongs to the base (rustc reads all decimal digits, then checks).
bool digits(Str s, size_t &i, unsigned base) {
    bool any = false, valid = true;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') continue;
        uint32_t d;
        if (!hex_digit(c, d) || (base != 16 && !is_digit(c))) break;
        any = true;
        if (d >= base) valid = false;
    }
    return any && valid;
}

// An identifier (the suffix of a literal) from `i` to the end of `s`, with the
// identifier properties looked up only for non-ASCII characters.
bool rest_is_suffix(Str s, size_t i) {
    for (bool first = true; i < s.size(); first = false) {
        char b = s[i];
        if (static_cast<unsigned char>(b) < 0x80) {
            if (!(b == '_' || is_ascii_letter(b) || (!first && is_digit(b)))) return false;
            ++i;
            continue;
        }
        char32_t c = unicode::decode_next(s, i);
        if (!(first ? unicode::is_xid_start(c) : unicode::is_xid_continue(c))) return false;
    }
    return true;
}

} // namespace

bool is_numeric_literal(Str text) {
    if (text.empty() || !is_digit(text[0])) return false;
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' &&
        (text[1] == 'b' || text[1] == 'o' || text[1] == 'x')) {
        unsigned base = text[1] == 'b' ? 2 : text[1] == 'o' ? 8 : 16;
        i = 2;
        if (!digits(text, i, base)) return false;
        // An `e` after binary or octal digits starts an exponent, and rustc refuses
        // floats of any base but 10; so is a `.`, which no suffix starts with.
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return false;
        return rest_is_suffix(text, i);
    }
    digits(text, i, 10);
    if (i < text.size() && text[i] == '.') {
        // `1.` is a float by itself; otherwise decimal digits must follow the dot
        // (rustc leaves `1.x`, `1._x` and `1..` as several tokens).
        if (i + 1 == text.size()) return true;
        if (!is_digit(text[i + 1])) return false;
        ++i;
        digits(text, i, 10);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits(text, i, 10)) return false;
    }
    return rest_is_suffix(text, i);
}

// ---- String literals ----

namespace {

// `\u{...}` after the `u`, at `pos`: one to six hex digits, `_` after the first,
// naming a Unicode scalar value.
bool skip_unicode_escape(Str s, size_t &pos) {
    if (pos >= s.size() || s[pos] != '{') return false;
    ++pos;
    uint32_t value = 0, digit = 0;
    if (pos >= s.size() || !hex_digit(s[pos], digit)) return false;
    size_t digits = 0;
    for (; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '}') {
            ++pos;
            return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        }
        if (c == '_') continue;
        if (!hex_digit(c, digit) || ++digits > 6) return false;
        value = value * 16 + digit;
    }
    return false;
}

} // namespace

// Mirrors the compiler's lexer: the first unescaped `"` must be the last byte.
bool is_string_literal(Str text) {
    if (text.empty() || text[0] != '"') return false;
    const size_t n = text.size();
    size_t pos = 1;
    while (pos < n) {
        char c = text[pos];
        if (c == '"') return pos == n - 1;
        if (c == '\r') {
            if (pos + 1 >= n || text[pos + 1] != '\n') return false; // a bare CR
            pos += 2;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            char32_t decoded;
            if (!unicode::decode(text, pos, decoded)) return false;
            continue;
        }
        if (c != '\\') {
            ++pos;
            continue;
        }
        if (pos + 1 >= n) return false;
        char e = text[pos + 1];
        pos += 2;
        switch (e) {
        case 'n':
        case 'r':
        case 't':
        case '\\':
        case '0':
        case '\'':
        case '"':
            break;
        case 'x': {
            uint32_t hi = 0, lo = 0;
            if (pos + 2 > n || !hex_digit(text[pos], hi) || !hex_digit(text[pos + 1], lo))
                return false;
            if (hi * 16 + lo > 0x7F) return false;
            pos += 2;
            break;
        }
        case 'u':
            if (!skip_unicode_escape(text, pos)) return false;
            break;
        case '\r':
            if (pos >= n || text[pos] != '\n') return false;
            [[fallthrough]];
        case '\n':
            // A line continuation skips the whitespace that follows it.
            while (pos < n && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                               text[pos] == '\r'))
                ++pos;
            break;
        default:
            return false;
        }
    }
    return false; // no closing quote
}

} // namespace splise
