// Debug quoting, as unicode.h declares it, over core/unicode_quote.inc.
#include "unicode.h"

#include "unicode_tables.h"

namespace splise::unicode {

namespace {

#include "unicode_quote.inc"

// ASCII is settled by range without a search: 0x20 to 0x7E print, the controls and 0x7F do not.
// From 0x80 up a code point prints unless kNotPrintable holds it.
bool is_printable(char32_t c) {
    return c < 0x80 ? c >= 0x20 && c < 0x7F : !in_set(kNotPrintable, c);
}
bool is_grapheme_extend(char32_t c) { return c >= 0x80 && in_set(kGraphemeExtend, c); }

} // namespace

void append_unicode_escape(char32_t c, Text &out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kDigits[c & 0xF];
        c >>= 4;
    } while (c != 0 && n < 8);
    out += "\\u{";
    while (n > 0)
        out += buf[--n];
    out += '}';
}

void append_debug_quote(Str text, Text &out) {
    out += '"';
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = decode_next(text, pos);
        switch (c) {
        case U'\0':
            out += "\\0";
            continue;
        case U'\t':
            out += "\\t";
            continue;
        case U'\n':
            out += "\\n";
            continue;
        case U'\r':
            out += "\\r";
            continue;
        case U'"':
        case U'\\':
            out += '\\';
            out += static_cast<char>(c);
            continue;
        default:
            break;
        }
        if (is_grapheme_extend(c) || !is_printable(c)) {
            append_unicode_escape(c, out);
        } else if (c == kReplacement) {
            append_utf8(c, out); // a malformed byte is shown as U+FFFD, not copied
        } else {
            // decode_next has moved pos past the character, so start to pos spans exactly its
            // source bytes and they are copied without encoding c again.
            out += text.substr(start, pos - start);
        }
    }
    out += '"';
}

} // namespace splise::unicode
