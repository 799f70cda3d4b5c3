#include "literal.h"

#include <string>

#include "abi.h"
#include "unicode.h"

namespace splise {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Reads digits of a base and `_` separators; true when at least one digit was read
// and every digit belongs to the base (rustc reads all decimal digits, then checks).
bool digits(std::string_view s, size_t &i, unsigned base) {
    bool any = false, valid = true;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') continue;
        unsigned d;
        if (c >= '0' && c <= '9')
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

// An identifier (the suffix of a literal) from `i` to the end of `s`.
bool rest_is_suffix(std::string_view s, size_t i) {
    if (i == s.size()) return true;
    std::u32string chars = unicode::decode(s.substr(i));
    if (chars.empty() || !(chars[0] == '_' || unicode::is_xid_start(chars[0]))) return false;
    for (char32_t c : chars)
        if (!unicode::is_xid_continue(c)) return false;
    return true;
}

} // namespace

bool is_numeric_literal(std::string_view text) {
    if (text.empty() || !is_digit(static_cast<unsigned char>(text[0]))) return false;
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' &&
        (text[1] == 'b' || text[1] == 'o' || text[1] == 'x')) {
        unsigned base = text[1] == 'b' ? 2 : text[1] == 'o' ? 8 : 16;
        i = 2;
        if (!digits(text, i, base)) return false;
        return rest_is_suffix(text, i);
    }
    digits(text, i, 10);
    if (i < text.size() && text[i] == '.') {
        // `1.` is a float by itself; otherwise decimal digits must follow the dot.
        if (i + 1 == text.size()) return true;
        if (!is_digit(static_cast<unsigned char>(text[i + 1]))) return false;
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
    return splise::is_numeric_literal(std::string_view(text, len)) ? 1 : 0;
}
