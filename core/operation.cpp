#include "operation.h"

#include "join.h"
#include "literal.h"
#include "messages.h"
#include "unicode.h"

namespace splise {

// ---- Bracket parsing ----

namespace {

// Reads an unsigned 32-bit base-16 number, with an optional leading `+`.
bool read_hex(Str s, uint32_t &out) {
    // At most one `+` is dropped, so `+` alone and `++41` both fail.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    uint64_t value = 0;
    for (char c : s) {
        uint32_t digit;
        if (!hex_digit(c, digit)) return false;
        value = value * 16 + digit;
        // Checked after each digit, which keeps the 64-bit value far from overflow however long
        // the input is.
        if (value > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Whether a literal piece is taken; when `out` is given, appends what it contributes.
bool rewrite_literal(Str v, Text *out) {
    const size_t n = v.size();
    // Reading past the end gives a NUL, so the prefix tests below need no length checks of their
    // own.
    auto at = [&](size_t i) { return i < n ? v[i] : '\0'; };
    if (at(0) == '\'' && at(1) == '\\' && at(2) == 'u' && at(3) == '{') {
        uint32_t cp = 0;
        if (n >= 6 && read_hex(v.substr(4, n - 6), cp) && cp <= 0x10FFFF &&
            (cp < 0xD800 || cp > 0xDFFF)) {
            if (out) unicode::append_utf8(static_cast<char32_t>(cp), *out);
            return true;
        }
    }
    for (char c : v)
        if (c == '#' || c == '\\' || c == '.' || c == '+') return false;
    if (at(0) == 'b' && (at(1) == '\'' || at(1) == '"' || (at(1) == 'r' && at(2) == '"')))
        return false;
    Str cut = v;
    // For `r"ab"`, n is 5 and substr(2, 2) leaves `ab`. Raw strings with `#` were refused above.
    if (at(0) == 'r' && at(1) == '"')
        cut = v.substr(2, n - 3);
    else if (at(0) == '"' || at(0) == '\'')
        cut = v.substr(1, n - 2);
    // A suffix whose last character is multi-byte would be cut in two.
    if (cut.size() != n && unicode::is_continuation_byte(v.back())) return false;
    if (out) {
        // Only the bytes added by this piece have `-` turned into `_`; text that earlier pieces
        // put in `out` stays as it is.
        size_t start = out->size();
        *out += cut;
        for (size_t i = start; i < out->size(); ++i)
            if ((*out)[i] == '-') (*out)[i] = '_';
    }
    return true;
}

} // namespace

// The result can be dropped because parse_bracket_as_segments has already refused the literals
// that rewrite_literal does not take.
void operation_piece(Str written, Text &out) { rewrite_literal(written, &out); }

bool parse_bracket_as_segments(Trees it, Span span, segment::Segments &segments,
                               Buffer<Trees> &nested, Error &error) {
    if (it.at_end()) {
        error = Error::new_(span, msg::kExpectedOperation);
        return false;
    }
    Tree first = it.next();
    if (!first.is_punct('<')) {
        error = Error::new_(first.span, msg::kExpectedOpen);
        return false;
    }

    if (!segment::parse(it, segments, nested, error, true)) return false;

    if (it.at_end()) {
        error = Error::new_(span, msg::kExpectedOperation);
        return false;
    }
    Tree close = it.next();
    if (!close.is_punct('>')) {
        error = Error::new_(close.span, msg::kExpectedClose);
        return false;
    }
    if (!it.at_end()) {
        error = Error::new_(it.peek().span, msg::kUnexpectedInput);
        return false;
    }

    for (const segment::Segment &s : segments) {
        if (s.kind != segment::Segment::Kind::Text || !s.literal) continue;
        if (!rewrite_literal(s.lit.value, nullptr)) {
            error = Error::new_(s.lit.span, msg::kUnsupportedLiteral);
            return false;
        }
    }
    return true;
}

// ---- Token construction ----

namespace {

// The keywords of every edition: the words a `:raw` result is made a raw identifier for.
constexpr const char *kKeywords[] = {
    "as",       "break", "const",    "continue", "else",    "enum",   "extern", "false",
    "fn",       "for",   "if",       "impl",     "in",      "let",    "loop",   "match",
    "mod",      "move",  "mut",      "pub",      "ref",     "return", "static", "struct",
    "trait",    "true",  "type",     "unsafe",   "use",     "where",  "while",  "async",
    "await",    "dyn",   "abstract", "become",   "box",     "do",     "final",  "macro",
    "override", "priv",  "typeof",   "unsized",  "virtual", "yield",  "try",    "gen"};

// The names a raw identifier cannot have.
constexpr const char *kNeverRaw[] = {"self", "Self", "super", "crate", "_"};

bool is_one_of(Str text, const char *const *words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text == words[i]) return true;
    return false;
}

} // namespace

// A literal or a lifetime (by the first character, as splised_to_tokens reads it) is
// refused.
RawResult raw_result(Str text) {
    if (!text.empty() && (is_digit(text[0]) || text[0] == '\'')) return RawResult::Refused;
    if (is_one_of(text, kNeverRaw, sizeof kNeverRaw / sizeof *kNeverRaw)) return RawResult::Refused;
    bool keyword = is_one_of(text, kKeywords, sizeof kKeywords / sizeof *kKeywords);
    return keyword ? RawResult::Keyword : RawResult::Plain;
}

namespace {

// Writes the identifier `text` on `span`; with `raw`, a keyword as a raw identifier, and a
// literal, a lifetime or a name no raw identifier can have refused.
bool put_ident(Str text, Span span, bool raw, Invocation &host, Error &error) {
    splise_token token;
    if (raw) {
        RawResult kind = raw_result(text);
        if (kind == RawResult::Keyword && host.ident_new_raw(text, span, token)) {
            put_host(host.out(), token, SPLISE_NO_SPAN);
            return true;
        }
        // A keyword the host refused to make raw is reported as one that cannot be.
        if (kind != RawResult::Plain) {
            error = Error::quoting(span, text, msg::kCannotBeRaw);
            return false;
        }
    }
    if (!host.ident_new(text, span, token)) {
        error = Error::quoting(span, text, msg::kNotValidIdent);
        return false;
    }
    put_host(host.out(), token, SPLISE_NO_SPAN);
    return true;
}

} // namespace

uint32_t splised_to_tokens(Str text, Span span, bool raw, Invocation &host, Error &error) {
    // A result marked `:raw` is an identifier or refused.
    if (raw) return put_ident(text, span, true, host, error) ? 1 : 0;
    Records &out = host.out();
    if (!text.empty() && is_digit(text[0])) {
        splise_token token;
        if (is_numeric_literal(text) && host.literal_from_str(text, token)) {
            put_host(out, token, SPLISE_NO_SPAN);
            return 1;
        }
        error = Error::quoting(span, text, msg::kNotValidLiteral);
        return 0;
    }
    uint32_t trees = 1;
    if (!text.empty() && text[0] == '\'') {
        put_punct(out, '\'', Spacing::Joint, span);
        text.remove_prefix(1);
        ++trees;
    }
    return put_ident(text, span, false, host, error) ? trees : 0;
}

// ---- Paths ----

namespace {

using segment::Segment;

bool is_separator(const Segment &s) { return s.kind == Segment::Kind::Separator; }

} // namespace

bool is_path(const segment::Segments &segments) {
    for (const Segment &s : segments)
        if (is_separator(s)) return true;
    return false;
}

uint32_t splised_path_to_tokens(const segment::Segments &segments, Span span, Invocation &host,
                                Text &text, Text &scratch, Error &error) {
    const Segment *begin = segments.begin(), *end = segments.end();
    // A `::` that ends an empty segment is refused; the first one may lead the path.
    const Segment *start = begin;
    for (const Segment *s = begin; s != end; ++s) {
        if (!is_separator(*s)) continue;
        if (s == start && s != begin) {
            error = Error::new2(s->span, s->name_span, msg::kEmptyPathSegment);
            return 0;
        }
        start = s + 1;
    }
    if (start == end) {
        error = Error::new2(end[-1].span, end[-1].name_span, msg::kEmptyPathSegment);
        return 0;
    }
    for (const Segment *s = begin; s != end; ++s) {
        if (s->kind == Segment::Kind::Apostrophe) {
            error = Error::new_(span, msg::kLifetimePath);
            return 0;
        }
    }

    Records &out = host.out();
    uint32_t trees = 0;
    start = begin;
    for (const Segment *s = begin;; ++s) {
        if (s != end && !is_separator(*s)) continue;
        if (s - start == 1 && start->kind == Segment::Kind::Text &&
            start->tree != Segment::kNoTree) {
            // One identifier as it came: its span, its raw flag, `$crate`, `self`, ...
            put_input(out, start->tree);
            ++trees;
        } else if (s != start) {
            bool raw = false;
            if (!segment::splise(start, s, operation_piece, &raw, host, text, scratch, error) ||
                !put_ident(text, span, raw, host, error))
                return 0;
            ++trees;
        }
        if (s == end) return trees;
        put_punct(out, ':', Spacing::Joint, span);
        put_punct(out, ':', Spacing::Alone, span);
        trees += 2;
        start = s + 1;
    }
}

} // namespace splise
