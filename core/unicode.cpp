#include "unicode.h"

#include <stdint.h>
#include <string.h>

#include "abi.h"
#include "unicode_tables.h"

namespace splise::unicode {

namespace {

#include "unicode_ident.inc"

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

char32_t decode_next(Str text, size_t &pos) {
    if (pos >= text.size()) {
        return kReplacement;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t len;
    char32_t c;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, c = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (text.size() - pos < len) {
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return c;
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
    for (char b : text)
        if (static_cast<unsigned char>(b) >= 0x80) return false;
    return true;
}

bool is_xid_start(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : in_set(kXIDStart, c); }

bool is_xid_continue(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_';
    return in_set(kXIDContinue, c);
}

} // namespace splise::unicode

extern "C" size_t splise_unicode_probe(uint32_t op, const char *text, size_t len, char *out,
                                       size_t cap) {
    namespace u = splise::unicode;
    const splise::Str in(text == nullptr ? "" : text, text == nullptr ? 0 : len);
    splise::Text answer;
    switch (op) {
    case SPLISE_U_LOWER_STR:
        u::to_lower(in, answer);
        break;
    case SPLISE_U_UPPER_STR:
        u::to_upper(in, answer);
        break;
    case SPLISE_U_LOWER_CHAR:
    case SPLISE_U_UPPER_CHAR:
        for (size_t pos = 0; pos < in.size();) {
            const char32_t c = u::decode_next(in, pos);
            if (op == SPLISE_U_LOWER_CHAR) {
                u::append_lower(c, answer);
            } else {
                u::append_upper(c, answer);
            }
        }
        break;
    case SPLISE_U_IS_UPPER: {
        size_t pos = 0;
        answer += !in.empty() && u::is_uppercase(u::decode_next(in, pos)) ? '1' : '0';
        break;
    }
    case SPLISE_U_DEBUG:
        u::append_debug_quote(in, answer);
        break;
    default:
        break;
    }
    if (out != nullptr && cap > 0) {
        memcpy(out, answer.data(), cap < answer.size() ? cap : answer.size());
    }
    return answer.failed() ? 0 : answer.size();
}
