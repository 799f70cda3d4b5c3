// The joining of segments into one text (join.h): the case modifiers, env! values and
// a lifetime's quote.
#include "join.h"

#include "ascii.h"
#include "literal.h"
#include "messages.h"
#include "unicode.h"

namespace splise::segment {

namespace {

using unicode::is_ascii;

// Each conversion appends the converted piece to `out`; ASCII text skips the tables,
// and is written through a pointer into room made once, cut to what was written: a
// modifier converts its whole piece again, and an append per byte cost several times
// the conversion.

// Room for `n` bytes at the end of `out`; null when `n` is 0 or `out` cannot grow.
char *room(Text &out, size_t n) { return n == 0 ? nullptr : out.extend(n); }

// An `_` before every uppercase character that does not follow an `_`, then lowercase.
void snake(Str piece, Text &out) {
    if (is_ascii(piece)) {
        const size_t start = out.size();
        char *to = room(out, 2 * piece.size()); // an `_` before every byte at most
        if (!to) return;
        char *at = to;
        char previous = '_';
        const char *from = piece.data();
        for (size_t i = 0, n = piece.size(); i < n;) {
            // Eight bytes with no uppercase letter come out as they are.
            if (n - i >= 8) {
                const uint64_t bytes = load_eight(from + i);
                if (ascii_in_range(bytes, 'A', 'Z') == 0) {
                    store_eight(at, bytes);
                    at += 8;
                    i += 8;
                    previous = from[i - 1];
                    continue;
                }
            }
            const char c = from[i++];
            if (is_ascii_upper(c) && previous != '_') *at++ = '_';
            *at++ = ascii_lower(c);
            previous = c;
        }
        out.truncate(start + static_cast<size_t>(at - to));
        return;
    }
    Text marked;
    char32_t previous = '_';
    for (size_t pos = 0; pos < piece.size();) {
        char32_t c = unicode::decode_next(piece, pos);
        if (unicode::is_uppercase(c) && previous != '_') marked += '_';
        unicode::append_utf8(c, marked);
        previous = c;
    }
    if (marked.failed()) out.fail();
    unicode::to_lower(marked, out);
}

// `_` dropped; the character after one uppercased, after an uppercase one lowercased.
// With `lower_first`, the first character that is not `_` is lowercased instead.
void camel_case(Str piece, Text &out, bool lower_first) {
    bool first = true;
    if (is_ascii(piece)) {
        const size_t start = out.size();
        char *to = room(out, piece.size());
        if (!to) return;
        char *at = to;
        char previous = '_';
        for (char c : piece) {
            bool lower_this = first && lower_first;
            if (c == '_') {
                // dropped
            } else if (!lower_this && previous == '_') {
                *at++ = ascii_upper(c);
            } else if (lower_this || is_ascii_upper(previous)) {
                *at++ = ascii_lower(c);
            } else {
                *at++ = c;
            }
            if (c != '_') first = false;
            previous = c;
        }
        out.truncate(start + static_cast<size_t>(at - to));
        return;
    }
    char32_t previous = '_';
    for (size_t pos = 0; pos < piece.size();) {
        char32_t c = unicode::decode_next(piece, pos);
        bool lower_this = first && lower_first;
        if (c == '_') {
            // dropped
        } else if (!lower_this && previous == '_') {
            unicode::append_upper(c, out);
        } else if (lower_this || unicode::is_uppercase(previous)) {
            unicode::append_lower(c, out);
        } else {
            unicode::append_utf8(c, out);
        }
        if (c != '_') first = false;
        previous = c;
    }
}

void camel(Str piece, Text &out) { camel_case(piece, out, false); }
void lower_camel(Str piece, Text &out) { camel_case(piece, out, true); }

// As :snake, with every `_` of the result a `-`.
void kebab(Str piece, Text &out) {
    size_t start = out.size();
    snake(piece, out);
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == '_') out[i] = '-';
}

using Conversion = void (*)(Str, Text &);

Conversion conversion(Str name) {
    if (name == "lower") return unicode::to_lower;
    if (name == "upper") return unicode::to_upper;
    if (name == "snake") return snake;
    if (name == "camel" || name == "pascal") return camel;
    if (name == "lower_camel") return lower_camel;
    if (name == "kebab") return kebab;
    return nullptr;
}

// An empty name, or one with `=` or NUL, names no variable; the platform lookup
// would match such a name up to its first `=` and read another variable.
bool names_a_variable(Str name) {
    return !name.empty() && name.find('=') == Str::npos && name.find('\0') == Str::npos;
}

} // namespace

bool splise(const Segment *begin, const Segment *end, Piece piece, bool *raw, Invocation &host,
            Text &text, Text &scratch, Error &error) {
    text.clear();
    bool lifetime = false, any_piece = false;
    size_t last = 0; // where the last piece starts in `text`
    for (const Segment *at = begin; at != end; ++at) {
        const Segment &s = *at;
        switch (s.kind) {
        case Segment::Kind::Separator: // the callers split paths at these
            break;
        case Segment::Kind::Text:
            last = text.size();
            if (s.literal)
                piece(s.lit.value, text);
            else
                text += s.lit.value;
            any_piece = true;
            break;
        case Segment::Kind::Apostrophe:
            if (lifetime) {
                error = Error::new_(s.span, msg::kUnexpectedLifetime);
                return false;
            }
            lifetime = true;
            break;
        case Segment::Kind::Env: {
            // The name as the compiler decodes the literal; the message quotes it as written.
            scratch.clear();
            str_literal_value(s.lit.value, scratch);
            if (scratch.failed()) {
                error = Error::oom();
                return false;
            }
            Str value;
            if (!names_a_variable(scratch.view()) || !host.env_var(scratch.view(), value)) {
                error = Error::quoted_after(s.lit.span, msg::kNoSuchEnvVar,
                                            str_literal_contents(s.lit.value));
                return false;
            }
            last = text.size();
            for (char c : value)
                text += c == '-' ? '_' : c;
            any_piece = true;
            break;
        }
        case Segment::Kind::Modifier: {
            if (!any_piece) {
                error = Error::new2(s.span, s.name_span, msg::kUnexpectedModifier);
                return false;
            }
            Conversion convert = conversion(s.name);
            if (!convert) {
                // `:raw` converts nothing: it marks the whole result.
                if (raw && s.name == "raw") {
                    *raw = true;
                    break;
                }
                error = Error::new2(s.span, s.name_span, msg::kUnsupportedModifier);
                return false;
            }
            scratch.assign(text.view().substr(last));
            if (scratch.failed()) text.fail(); // the piece was not all copied
            text.truncate(last);
            convert(scratch, text);
            break;
        }
        }
    }
    if (lifetime) text.insert_front('\'');
    if (text.failed() || scratch.failed()) {
        error = Error::oom();
        return false;
    }
    return true;
}

} // namespace splise::segment
