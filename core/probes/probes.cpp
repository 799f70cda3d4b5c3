// The probes of probes.h, over the engine's own functions.
#include "probes.h"

#include <string.h>

#include "../buffer.h"
#include "../literal.h"
#include "../operation.h"
#include "../unicode.h"

namespace {

// `len` bytes of `text`; a null text is empty.
splise::Str view(const char *text, size_t len) {
    return text == nullptr ? splise::Str() : splise::Str(text, len);
}

} // namespace

// The answer is built in full before any of it is copied, so the returned size can exceed `cap`; a
// caller that gets back more than `cap` holds a truncated answer. An unknown `op` leaves the
// answer empty and returns 0.
extern "C" size_t splise_unicode_probe(uint32_t op, const char *text, size_t len, char *out,
                                       size_t cap) {
    namespace u = splise::unicode;
    const splise::Str in = view(text, len);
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
        // decode_next moves `pos` past the character it read, so the loop has no increment of its
        // own.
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
        // Empty input answers 0 without decoding, since there is no byte to read.
        answer += !in.empty() && u::is_uppercase(u::decode_next(in, pos)) ? '1' : '0';
        break;
    }
    case SPLISE_U_DEBUG:
        u::append_debug_quote(in, answer);
        break;
    default:
        break;
    }
    if (answer.failed()) return 0;
    // An empty answer has no bytes, and no pointer to copy from.
    const size_t n = cap < answer.size() ? cap : answer.size();
    if (out != nullptr && n > 0) memcpy(out, answer.data(), n);
    return answer.size();
}

extern "C" int splise_literal_probe(const char *text, size_t len) {
    return splise::is_numeric_literal(view(text, len)) ? 1 : 0;
}

extern "C" int32_t splise_raw_probe(const char *text, size_t len) {
    // Mapped case by case, so the numbers that tests see do not depend on the order of the
    // RawResult enumerators.
    switch (splise::raw_result(view(text, len))) {
    case splise::RawResult::Refused:
        return SPLISE_RAW_REFUSED;
    case splise::RawResult::Keyword:
        return SPLISE_RAW_KEYWORD;
    case splise::RawResult::Plain:
        break;
    }
    return SPLISE_RAW_PLAIN;
}
