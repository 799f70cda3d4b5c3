/*
 * Turns UTF-8 bytes into code points and back, and sorts code points for identifiers by direct
 * tests below 0x80 and table searches above. All validation sits in decode, which moves the
 * position only on success; decode_next builds on it so that a loop over malformed text still
 * advances. No state is kept between calls: the caller holds the position and the output.
 */
#include "unicode.h"

#include <stdint.h>

#include "ascii.h"
#include "unicode_tables.h"

namespace splise::unicode {

namespace {

#include "unicode_ident.inc"

} // namespace

bool decode(Str text, size_t &pos, char32_t &c) {
    if (pos >= text.size()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        c = lead;
        return true;
    }
    size_t len;
    char32_t value;
    char32_t min;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the refusal, as
    // do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, value = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, value = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // `pos` is below the size here, so the subtraction cannot wrap.
    if (text.size() - pos < len) {
        return false;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // E0 80 80 gives 0, below its `min` of 0x800; F4 90 80 80 gives 0x110000, past the limit.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    pos += len;
    c = value;
    return true;
}

char32_t decode_next(Str text, size_t &pos) {
    char32_t c;
    if (decode(text, pos, c)) return c;
    // Skipping just one byte lets the next call retry the rest: E2 28 A1 still yields its '('.
    if (pos < text.size()) ++pos;
    return kReplacement;
}

void append_utf8(char32_t c, Text &out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_ascii(Str text) {
    const char *at = text.data();
    size_t n = text.size();
    for (; n >= 8; at += 8, n -= 8)
        if (!all_ascii(load_eight(at))) return false;
    for (; n > 0; ++at, --n)
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    return true;
}

bool is_xid_start(char32_t c) {
    // The range test guards the cast, which would cut U+0141 down to 'A'.
    return c < 0x80 ? is_ascii_letter(static_cast<char>(c)) : in_set(kXIDStart, c);
}

bool is_xid_continue(char32_t c) {
    if (c < 0x80) {
        const auto b = static_cast<char>(c);
        return is_ascii_letter(b) || is_digit(b) || b == '_';
    }
    return in_set(kXIDContinue, c);
}

} // namespace splise::unicode
