#include "literal.h"

#include <stddef.h>

#include "abi.h"
#include "unicode.h"

namespace splise {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads digits of a base and `_` separators; true when at least one digit was read
// and every digit belongs to the base (rustc reads all decimal digits, then checks).
bool digits(Str s, size_t &i, unsigned base) {
    bool any = false, valid = true;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') continue;
        unsigned d;
        if (is_digit(c))
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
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
            if (!(b == '_' || is_ascii_alpha(b) || (!first && is_digit(b)))) return false;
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

} // namespace splise

extern "C" int splise_literal_probe(const char *text, size_t len) {
    return splise::is_numeric_literal(splise::Str(text, len)) ? 1 : 0;
}
