#include "unicode.h"

#include <stdint.h>
#include <string.h>

#include "abi.h"

namespace splise::unicode {

namespace {

// A run of `count` code points from `first`, every `stride`-th one, each mapped
// to itself plus `offset`.
struct CaseRun {
    char32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t offset;
};

// A code point whose mapping is two or three characters (unused ones are 0).
struct CaseMulti {
    char32_t code;
    char32_t chars[3];
};

// An inclusive range of code points.
struct Range {
    char32_t first;
    char32_t last;
};

#include "unicode_data.inc"

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

// Hand-written searches: they stay fast in unoptimised builds too.

template <size_t N> bool in_set(const Range (&set)[N], char32_t c) {
    // Find the first range that ends at or after c.
    size_t lo = 0;
    size_t hi = N;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (set[mid].last < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < N && set[lo].first <= c;
}

template <size_t R, size_t M>
void append_mapped(const CaseRun (&runs)[R], const CaseMulti (&multi)[M], char32_t c, Text &out) {
    for (size_t lo = 0, hi = M; lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (multi[mid].code < c) {
            lo = mid + 1;
        } else if (multi[mid].code > c) {
            hi = mid;
        } else {
            for (char32_t part : multi[mid].chars) {
                if (part != 0) {
                    append_utf8(part, out);
                }
            }
            return;
        }
    }
    // Find the last run that starts at or before c.
    size_t lo = 0;
    size_t hi = R;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (runs[mid].first <= c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo > 0) {
        const CaseRun &run = runs[lo - 1];
        const char32_t step = c - run.first;
        if (step % run.stride == 0 && step / run.stride < run.count) {
            append_utf8(static_cast<char32_t>(static_cast<int32_t>(c) + run.offset), out);
            return;
        }
    }
    append_utf8(c, out);
}

bool is_cased(char32_t c) { return in_set(kCased, c); }
bool is_case_ignorable(char32_t c) { return in_set(kCaseIgnorable, c); }

// Final_Sigma: whether the sigma at `at` follows a cased letter, past any
// case-ignorable characters, and is not followed by one in the same way.
bool is_final_sigma(const Buffer<char32_t> &chars, size_t at) {
    size_t before = at;
    while (before > 0 && is_case_ignorable(chars[before - 1])) {
        --before;
    }
    if (before == 0 || !is_cased(chars[before - 1])) {
        return false;
    }
    size_t after = at + 1;
    while (after < chars.size() && is_case_ignorable(chars[after])) {
        ++after;
    }
    return after == chars.size() || !is_cased(chars[after]);
}

bool is_printable(char32_t c) {
    return c < 0x80 ? c >= 0x20 && c < 0x7F : !in_set(kNotPrintable, c);
}
bool is_grapheme_extend(char32_t c) { return c >= 0x80 && in_set(kGraphemeExtend, c); }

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

// ASCII maps only A-Z and a-z, so it skips the tables.

void append_lower(char32_t c, Text &out) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else {
        append_mapped(kLowerRuns, kLowerMulti, c, out);
    }
}

void append_upper(char32_t c, Text &out) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    } else {
        append_mapped(kUpperRuns, kUpperMulti, c, out);
    }
}

bool is_uppercase(char32_t c) { return c < 0x80 ? c >= 'A' && c <= 'Z' : in_set(kUppercase, c); }

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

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

void to_lower(Str text, Text &out) {
    if (is_ascii(text)) {
        for (char b : text)
            out += b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : b;
        return;
    }
    Buffer<char32_t> chars;
    for (size_t pos = 0; pos < text.size();) {
        if (!chars.push_back(decode_next(text, pos))) {
            out.fail();
            return;
        }
    }
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != kCapitalSigma) {
            append_lower(chars[i], out);
        } else {
            append_utf8(is_final_sigma(chars, i) ? kFinalSigma : kSmallSigma, out);
        }
    }
}

void to_upper(Str text, Text &out) {
    if (is_ascii(text)) {
        for (char b : text)
            out += b >= 'a' && b <= 'z' ? static_cast<char>(b - ('a' - 'A')) : b;
        return;
    }
    for (size_t pos = 0; pos < text.size();) {
        append_upper(decode_next(text, pos), out);
    }
}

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
            out += text.substr(start, pos - start);
        }
    }
    out += '"';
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
