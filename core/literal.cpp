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

// The value of the `\u{...}` escape whose `{` is at `pos`, one that skip_unicode_escape
// accepted.
char32_t unicode_escape_value(Str s, size_t pos) {
    uint32_t value = 0, digit = 0;
    for (++pos; s[pos] != '}'; ++pos)
        if (hex_digit(s[pos], digit)) value = value * 16 + digit;
    return static_cast<char32_t>(value);
}

// Reads the plain string literal `text`, as the compiler's lexer does: the first
// unescaped `"` must be the last byte. With `out`, appends its value there, as the
// compiler decodes it.
bool read_string(Str text, Text *out) {
    if (text.empty() || text[0] != '"') return false;
    const size_t n = text.size();
    size_t pos = 1;
    while (pos < n) {
        char c = text[pos];
        if (c == '"') return pos == n - 1;
        size_t start = pos;
        if (c == '\r') {
            if (pos + 1 >= n || text[pos + 1] != '\n') return false; // a bare CR
            pos += 2;
            if (out) *out += '\n';
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            char32_t decoded;
            if (!unicode::decode(text, pos, decoded)) return false;
            if (out) *out += text.substr(start, pos - start);
            continue;
        }
        if (c != '\\') {
            ++pos;
            if (out) *out += c;
            continue;
        }
        if (pos + 1 >= n) return false;
        char e = text[pos + 1];
        pos += 2;
        char plain = 0;
        switch (e) {
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case '0':
            plain = '\0';
            break;
        case '\\':
        case '\'':
        case '"':
            plain = e;
            break;
        case 'x': {
            uint32_t hi = 0, lo = 0;
            if (pos + 2 > n || !hex_digit(text[pos], hi) || !hex_digit(text[pos + 1], lo))
                return false;
            if (hi * 16 + lo > 0x7F) return false;
            pos += 2;
            plain = static_cast<char>(hi * 16 + lo);
            break;
        }
        case 'u': {
            size_t digits = pos;
            if (!skip_unicode_escape(text, pos)) return false;
            if (out) unicode::append_utf8(unicode_escape_value(text, digits), *out);
            continue;
        }
        case '\r':
            if (pos >= n || text[pos] != '\n') return false;
            [[fallthrough]];
        case '\n':
            // A line continuation skips the whitespace that follows it.
            while (pos < n && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                               text[pos] == '\r'))
                ++pos;
            continue;
        default:
            return false;
        }
        if (out) *out += plain;
    }
    return false; // no closing quote
}

// The contents of the raw string literal `text` (`r"..."`, `r#"..."#`), between its
// quotes; false when it is none.
bool raw_contents(Str text, Str &contents) {
    if (text.size() < 3 || text[0] != 'r') return false;
    size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#')
        ++hashes;
    hashes -= 1;
    const size_t open = 1 + hashes; // the opening quote
    if (open >= text.size() || text[open] != '"' || text.size() < open + 2 + hashes) return false;
    const size_t close = text.size() - 1 - hashes; // the closing quote
    if (close <= open || text[close] != '"') return false;
    for (size_t i = close + 1; i < text.size(); ++i)
        if (text[i] != '#') return false;
    contents = text.substr(open + 1, close - open - 1);
    // The first `"` followed by as many hashes ends a raw string: none may come before.
    for (size_t i = open + 1; i < close; ++i) {
        if (text[i] != '"') continue;
        size_t h = 0;
        while (h < hashes && text[i + 1 + h] == '#')
            ++h;
        if (h == hashes) return false;
    }
    return true;
}

} // namespace

bool is_string_literal(Str text) { return read_string(text, nullptr); }

bool is_str_literal(Str text) {
    Str contents;
    return read_string(text, nullptr) || raw_contents(text, contents);
}

Str str_literal_contents(Str text) {
    Str contents;
    if (raw_contents(text, contents)) return contents;
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : Str();
}

void str_literal_value(Str text, Text &out) {
    Str contents;
    if (raw_contents(text, contents))
        out += contents;
    else
        (void)read_string(text, &out);
}

} // namespace splise
