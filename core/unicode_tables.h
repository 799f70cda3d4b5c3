// The sets of code points in the generated Unicode tables (core/unicode_*.inc), and
// their search, for the files of the Unicode helpers.
#ifndef SPLISE_UNICODE_TABLES_H
#define SPLISE_UNICODE_TABLES_H

#include <stddef.h>

namespace splise::unicode {

// An inclusive range of code points.
struct Range {
    char32_t first;
    char32_t last;
};

// What malformed UTF-8 decodes to.
constexpr char32_t kReplacement = 0xFFFD;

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

} // namespace splise::unicode

#endif
