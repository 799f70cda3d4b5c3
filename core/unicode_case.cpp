// The case mappings and the case properties of unicode.h, over core/unicode_case.inc.
#include "unicode.h"

#include <stdint.h>

#include "ascii.h"
#include "unicode_tables.h"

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

#include "unicode_case.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

// Appends the mapping of `c` in a pair of tables; the searches are hand-written, as
// in_set's.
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

} // namespace

// ASCII maps only A-Z and a-z, so it skips the tables.

void append_lower(char32_t c, Text &out) {
    if (c < 0x80) {
        out += ascii_lower(static_cast<char>(c));
    } else {
        append_mapped(kLowerRuns, kLowerMulti, c, out);
    }
}

void append_upper(char32_t c, Text &out) {
    if (c < 0x80) {
        out += ascii_upper(static_cast<char>(c));
    } else {
        append_mapped(kUpperRuns, kUpperMulti, c, out);
    }
}

bool is_uppercase(char32_t c) {
    return c < 0x80 ? is_ascii_upper(static_cast<char>(c)) : in_set(kUppercase, c);
}

namespace {

// Appends `text` through the ASCII case map when it is all ASCII, and answers whether
// it was. A modifier maps its whole piece again, so the room is made once and the
// bytes mapped eight at a time: an append per byte cost several times the mapping.
bool map_ascii(Str text, Text &out, bool upper) {
    const size_t n = text.size(), start = out.size();
    if (n == 0) return true;
    const char *from = text.data();
    char *to = out.extend(n);
    if (!to) return true; // the text is marked failed
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t bytes = load_eight(from + i);
        if (!all_ascii(bytes)) break;
        store_eight(to + i, upper ? ascii_upper_eight(bytes) : ascii_lower_eight(bytes));
    }
    for (; i < n; ++i) {
        const char b = from[i];
        if (static_cast<unsigned char>(b) >= 0x80) {
            out.truncate(start);
            return false;
        }
        to[i] = upper ? ascii_upper(b) : ascii_lower(b);
    }
    return true;
}

} // namespace

void to_lower(Str text, Text &out) {
    if (map_ascii(text, out, false)) return;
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
    if (map_ascii(text, out, true)) return;
    for (size_t pos = 0; pos < text.size();) {
        append_upper(decode_next(text, pos), out);
    }
}

} // namespace splise::unicode
