/*
 * Plays the compiler's part when the engine runs in unit tests: it lexes source text into the flat
 * record table the engine reads, answers the engine's callbacks, and turns a result back into
 * trees and text. `start` prepares an input and numbers its spans, and `read` validates the
 * engine's answer before building anything from it. Trees are stored in preorder with `size`
 * counting a group's descendants, so a step of `1 + size` skips a whole tree. Spans and made
 * tokens pile up over a host's life, and `first_handle_` marks where the current run's tokens
 * begin.
 */
#include "test_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace splise::test {

namespace {

// Lies above 0x10FFFF, so no decoded character can equal it, and the character classes below
// reject it.
constexpr char32_t kEnd = 0xFFFFFFFFu; // "past the end" for code point look-ahead
constexpr size_t kNone = static_cast<size_t>(-1);
// `_` is absent because plain text reads it as an identifier; the test notation writes the punct
// as `\_`. `check_result` uses the same set, so a `_` punct made by the engine is reported as
// illegal.
constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// ---- UTF-8 ----

// The code point at s[pos], its length in `len`; len 0 (and code point 0) for invalid UTF-8.
char32_t decode(std::string_view s, size_t pos, size_t &len) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char b = byte(0);
    // The sequence length follows from the lead byte. 0xC0 and 0xC1 are left out because they
    // could only begin overlong two-byte forms, and bytes from 0xF5 up would pass U+10FFFF.
    size_t n = b < 0x80                ? 1
               : b >= 0xC2 && b < 0xE0 ? 2
               : b >= 0xE0 && b < 0xF0 ? 3
               : b >= 0xF0 && b < 0xF5 ? 4
                                       : 0;
    len = 0;
    if (n == 0 || pos + n > s.size()) return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For `é`, bytes C3 A9, this gives 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(i) & 0x3F);
    }
    // Overlong two-byte forms are already excluded by the lead byte. Surrogates are refused too,
    // as Rust strings cannot hold them.
    bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
    len = n;
    return c;
}

bool valid_utf8(std::string_view s) {
    // `len` is 0 on a bad sequence, so the loop has to stop there; going on would leave `pos`
    // where it is for ever.
    for (size_t pos = 0, len = 0; pos < s.size(); pos += len)
        if (decode(s, pos, len), len == 0) return false;
    return true;
}

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // Shifting 0xF00 leaves the length marker in the low byte: for three bytes 0xF00 >> 3 is
    // 0x1E0, which the cast cuts to 0xE0. The payload's top bits are then added, and the loop
    // below writes six bits at a time.
    out += static_cast<char>((0xF00 >> n) | (c >> (6 * (n - 1))));
    for (int i = n - 2; i >= 0; --i)
        out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

// ---- Character classes ----

bool is_punct_char(char32_t c) {
    // The range test has to come before the cast, which would otherwise fold U+0127 to 0x27 and
    // take it for an apostrophe.
    return c != 0 && c < 0x80 && kPunctChars.find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The argument must already have passed `is_hex`. Setting bit 0x20 folds case, so `F` becomes `f`
// and gives 15.
unsigned hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a raw identifier may have the name, as rustc decides.
bool can_be_raw(std::string_view name) {
    for (std::string_view never : {"_", "crate", "self", "super", "Self"})
        if (name == never) return false;
    return true;
}

// Rust's Pattern_White_Space.
bool is_whitespace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029;
}

// Non-ASCII identifier characters, roughly: all but evident punctuation, symbols and spaces.
bool is_nonascii_ident(char32_t c) {
    if (c >= 0x80 && c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA; // ª µ º
    if (c >= 0x2000 && c <= 0x206F) return c == 0x203F || c == 0x2040 || c == 0x2054;
    return c != 0xD7 && c != 0xF7 && c != 0xFEFF && !(c >= 0x2190 && c <= 0x2BFF) &&
           !(c >= 0x3000 && c <= 0x3003) && !(c >= 0x1F000 && c <= 0x1FAFF);
}
bool is_id_start(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || c == '_';
    // Combining marks from U+0300 to U+036F may continue an identifier but not begin one.
    return c != kEnd && is_nonascii_ident(c) && !(c >= 0x300 && c <= 0x36F);
}
bool is_id_continue(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '_';
    return c != kEnd && is_nonascii_ident(c);
}

// ---- Escapes ----

enum class Quoted { Str, Char, Byte, ByteChar, CStr };

// Decodes the body of a quoted literal into `out`; false where rustc rejects it.
bool unescape(std::string_view body, Quoted kind, std::string &out) {
    bool bytes = kind == Quoted::Byte || kind == Quoted::ByteChar;
    bool single = kind == Quoted::Char || kind == Quoted::ByteChar;
    // Counts the characters the body stands for, since a character or byte literal must hold
    // exactly one.
    size_t units = 0;
    for (size_t p = 0, len = 0; p < body.size(); p += len) {
        // The body must be valid UTF-8, or `len` would be 0 and the loop would not advance. The
        // lexer checks its whole text before it gets here.
        char32_t c = decode(body, p, len);
        ++units;
        if (c != '\\') {
            // A bare carriage return is refused in every kind; a newline or tab must be escaped in
            // the single-quoted kinds but may stand in a string.
            if (c == '\r' || (single && (c == '\n' || c == '\t'))) return false;
            if ((bytes && c >= 0x80) || (kind == Quoted::CStr && c == 0)) return false;
            append_utf8(out, c);
            continue;
        }
        if (p + 1 >= body.size()) return false;
        char e = body[p + 1];
        len = 2;
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
        case '\'':
        case '"':
            out += e;
            break;
        case '0':
            if (kind == Quoted::CStr) return false;
            out += '\0';
            break;
        case 'x': {
            if (p + 4 > body.size() || !is_hex(body[p + 2]) || !is_hex(body[p + 3])) return false;
            unsigned v = hex_value(body[p + 2]) * 16 + hex_value(body[p + 3]);
            // A C string may not contain NUL but takes the other byte values, a byte literal takes
            // them all, and text is limited to 0x7F.
            if (kind == Quoted::CStr ? v == 0 : !bytes && v > 0x7F) return false;
            // In byte and C strings `\xff` is the single byte FF. Text takes the code point route,
            // where the limit above keeps it to one byte as well.
            if (bytes || kind == Quoted::CStr)
                out += static_cast<char>(v);
            else
                append_utf8(out, v);
            len = 4;
            break;
        }
        case 'u': {
            size_t close = body.find('}', p);
            if (bytes || p + 3 >= body.size() || body[p + 2] != '{' ||
                close == std::string_view::npos || !is_hex(body[p + 3]))
                return false;
            char32_t v = 0;
            int digits = 0;
            for (size_t i = p + 3; i < close; ++i) {
                if (body[i] == '_') continue;
                if (!is_hex(body[i]) || ++digits > 6) return false;
                v = v * 16 + hex_value(body[i]);
            }
            if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000) || (kind == Quoted::CStr && v == 0))
                return false;
            append_utf8(out, v);
            len = close + 1 - p;
            break;
        }
        case '\n': // a line continuation skips the white space that follows
            if (single) return false;
            // Undoes the count made at the top of the loop, because a line continuation stands for
            // no character.
            --units;
            while (p + len < body.size() &&
                   std::string_view(" \t\n\r").find(body[p + len]) != std::string_view::npos)
                ++len;
            break;
        default:
            return false;
        }
    }
    return !single || units == 1;
}

// ---- Lexer ----

class Lexer {
  public:
    Lexer(std::string_view s, Notation notation, uint32_t first_span)
        : s_(s), test_(notation == Notation::Test), first_span_(first_span) {}

    Lexed run() {
        // Checked once up front, so that the helpers which step by decoded length move forward on
        // every character.
        if (!valid_utf8(s_)) fail("the text is not UTF-8");
        size_t joint = kNone; // the punct just before pos_, whose spacing the next token decides
        for (;;) {
            // White space or a comment ends adjacency, so the punct before it stays Alone.
            if (skip_trivia()) joint = kNone;
            if (pos_ >= s_.size()) break;
            size_t prev = joint;
            joint = kNone;
            size_t begin = pos_;
            char32_t c = at(pos_);
            if (test_ && c == '`') {
                if (prev == kNone) fail("a backtick must follow a punct");
                // The backtick forces Joint on a punct that no punct follows. `joint` was cleared
                // above, so the next token no longer affects that punct.
                out_.records[prev].spacing = SPLISE_JOINT;
                ++pos_;
                continue;
            }
            size_t punct = kNone;
            if (int opens = delimiter(c, true); opens >= 0) {
                // For now the group's range covers just its opening delimiter; `close_group`
                // extends it and fills in `size`.
                open_.push_back(push(SPLISE_GROUP, begin, pos_ = after(pos_)));
                out_.records.back().delimiter = static_cast<uint8_t>(opens);
            } else if (int closes = delimiter(c, false); closes >= 0) {
                close_group(closes);
            } else if (test_ && c == '\\') {
                char32_t p = at(pos_ + 1);
                // Both characters mean something else when bare: `_` is an identifier, and `'`
                // begins a lifetime or a character literal.
                if (p != '_' && p != '\'') fail("a backslash makes a punct only of `_` or `'`");
                punct = push_punct(p, begin, pos_ += 2);
            } else if (c == '\'') {
                quote();
            } else if (c == '"') {
                quoted(pos_ + 1, '"', Quoted::Str);
            } else if (is_digit(c)) {
                number();
            } else if (is_id_start(c)) {
                word();
            } else if (is_punct_char(c)) {
                punct = push_punct(c, begin, ++pos_);
            } else {
                fail("unexpected character");
            }
            if (punct != kNone) {
                // Two puncts with nothing between them: the earlier one turns Joint, and the new
                // one waits for its own successor. A lifetime's apostrophe is pushed in `quote`
                // and does not come through here, so a punct before a lifetime stays Alone.
                if (prev != kNone) out_.records[prev].spacing = SPLISE_JOINT;
                joint = punct;
            }
        }
        if (!open_.empty()) {
            // Moves back to the innermost open group, so that the message names the opening
            // delimiter and not the end of the text.
            pos_ = out_.ranges[open_.back()].first;
            fail("unclosed delimiter");
        }
        return std::move(out_);
    }

  private:
    [[noreturn]] void fail(const std::string &what) const {
        throw LexError(what + " at byte " + std::to_string(pos_) + " of `" + std::string(s_) + "`");
    }
    char32_t at(size_t pos) const {
        size_t len = 0;
        return pos < s_.size() ? decode(s_, pos, len) : kEnd;
    }
    size_t after(size_t pos) const {
        size_t len = 0;
        decode(s_, pos, len);
        return pos + len;
    }
    bool starts(size_t pos, std::string_view what) const {
        return s_.substr(pos).substr(0, what.size()) == what;
    }
    // The splise_delimiter that `c` opens (or closes), or -1.
    int delimiter(char32_t c, bool open) const {
        // The order must match `splise_delimiter`, as the index found here is stored in the
        // record. The guillemets for invisible groups come last and count in the test notation
        // alone.
        static constexpr char32_t kOpen[] = {'(', '{', '[', 0xAB}, kClose[] = {')', '}', ']', 0xBB};
        for (int d = 0; d < 4; ++d)
            if (c == (open ? kOpen : kClose)[d]) return d < SPLISE_NONE || test_ ? d : -1;
        return -1;
    }
    size_t ident_end(size_t pos) const {
        // Takes the first character unchecked; callers have already tested it with `is_id_start`
        // or `is_digit`.
        pos = after(pos);
        while (is_id_continue(at(pos)))
            pos = after(pos);
        return pos;
    }

    size_t push(splise_kind kind, size_t begin, size_t end) {
        splise_record r{};
        r.kind = static_cast<uint8_t>(kind);
        // Span ids run in step with the records, so `start` can register the ranges in order and
        // record i gets the id `first_span_ + i`.
        r.span = first_span_ + static_cast<uint32_t>(out_.records.size());
        out_.records.push_back(r);
        out_.ranges.emplace_back(begin, end);
        return out_.records.size() - 1;
    }
    size_t push_punct(char32_t c, size_t begin, size_t end) {
        size_t i = push(SPLISE_PUNCT, begin, end);
        out_.records[i].ch = c;
        return i;
    }
    void push_text(splise_kind kind, size_t begin, size_t end, std::string_view text,
                   bool raw = false) {
        splise_record &r = out_.records[push(kind, begin, end)];
        r.raw = raw;
        // The text is copied to the arena and addressed by offset, since the arena may move as it
        // grows.
        r.text_off = static_cast<uint32_t>(out_.arena.size());
        r.text_len = static_cast<uint32_t>(text.size());
        out_.arena += text;
    }

    // Skips white space and comments; true when it skipped anything.
    bool skip_trivia() {
        size_t start = pos_;
        while (pos_ < s_.size()) {
            if (is_whitespace(at(pos_))) {
                pos_ = after(pos_);
            } else if (starts(pos_, "//")) {
                // Exactly three slashes make a doc comment, which Rust turns into an attribute;
                // four or more are an ordinary comment.
                if ((starts(pos_, "///") && !starts(pos_, "////")) || starts(pos_, "//!"))
                    fail("doc comments are not supported");
                // A comment on the last line has no newline; `find` then returns the largest
                // `size_t`, and the minimum brings that back to the end of the text.
                pos_ = std::min(s_.find('\n', pos_), s_.size());
            } else if (starts(pos_, "/*")) {
                if ((starts(pos_, "/**") && !starts(pos_, "/***") && !starts(pos_, "/**/")) ||
                    starts(pos_, "/*!"))
                    fail("doc comments are not supported");
                size_t begin = pos_;
                int depth = 0;
                do {
                    if (pos_ >= s_.size()) {
                        pos_ = begin;
                        fail("unterminated block comment");
                    }
                    if (starts(pos_, "/*"))
                        ++depth, pos_ += 2;
                    else if (starts(pos_, "*/"))
                        --depth, pos_ += 2;
                    else
                        ++pos_;
                } while (depth > 0);
            } else {
                break;
            }
        }
        return pos_ != start;
    }

    void close_group(int delimiter) {
        if (open_.empty() || out_.records[open_.back()].delimiter != delimiter)
            fail("unexpected closing delimiter");
        size_t g = open_.back();
        open_.pop_back();
        // Everything pushed since the group is a descendant. For `(a (b))` the outer group is
        // record 0 of 4, so its size is 3 and the inner group's is 1.
        out_.records[g].size = static_cast<uint32_t>(out_.records.size() - g - 1);
        out_.ranges[g].second = pos_ = after(pos_);
    }

    // A `'`: a lifetime or a character literal, told apart as rustc does.
    void quote() {
        size_t begin = pos_, p1 = pos_ + 1, p2 = after(p1);
        char32_t a = at(p1), b = at(p2);
        // In `'a'` the character after the first is a quote, so it is a character literal, while
        // `'ab` is a lifetime. Anything that cannot begin a name, such as a backslash, also goes
        // to the literal route.
        if (a == kEnd || b == '\'' || !(is_id_start(a) || is_digit(a)))
            return quoted(p1, '\'', Quoted::Char);
        bool raw = a == 'r' && b == '#' && is_id_start(at(p2 + 1));
        size_t name = raw ? p2 + 1 : p1, end = ident_end(name);
        pos_ = end;
        if (at(end) == '\'') fail("a character literal holds exactly one character");
        if (is_digit(a)) fail("a lifetime cannot start with a number");
        if (raw) check_raw(s_.substr(name, end - name));
        push_punct('\'', begin, p1);
        // A lifetime is two records, a Joint apostrophe and an identifier. The identifier's span
        // starts after the apostrophe, and its text leaves out a leading `r#`.
        out_.records.back().spacing = SPLISE_JOINT;
        push_text(SPLISE_IDENT, p1, end, s_.substr(name, end - name), raw);
    }

    // A literal whose body starts at `body` and ends at the next unescaped `q`, then a suffix.
    void quoted(size_t body, char q, Quoted kind) {
        size_t begin = pos_, p = body;
        for (; p < s_.size() && s_[p] != q; p = after(p))
            if (s_[p] == '\\' && p + 1 < s_.size()) p = after(p);
        if (p >= s_.size()) fail("unterminated literal");
        std::string value;
        // The decoded value is dropped: the token keeps its source text, and decoding serves as
        // the check of the escapes.
        if (!unescape(s_.substr(body, p - body), kind, value)) fail("invalid literal");
        finish_literal(begin, p + 1);
    }

    // A raw string whose `#`s or `"` start at `p`.
    void raw_string(size_t p, Quoted kind) {
        size_t begin = pos_, hashes = 0;
        while (at(p) == '#')
            ++hashes, ++p;
        if (at(p) != '"' || hashes > 255) fail("invalid raw string");
        std::string close = "\"" + std::string(hashes, '#');
        // Looks for a quote followed by as many `#` as opened the string, so the `"#` inside
        // `r##"a"#b"##` is passed over.
        size_t end = s_.find(close, p + 1);
        if (end == std::string_view::npos) fail("unterminated raw string");
        std::string_view body = s_.substr(p + 1, end - p - 1);
        // Raw bodies have no escapes, so they skip `unescape`, and the characters their kind
        // forbids are tested here.
        for (size_t i = 0; i < body.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(body[i]);
            if (c == '\r' || (kind == Quoted::Byte && c >= 0x80) ||
                (kind == Quoted::CStr && c == 0))
                fail("invalid raw string");
        }
        finish_literal(begin, end + close.size());
    }

    // Ends a literal at `end`, taking an identifier suffix.
    void finish_literal(size_t begin, size_t end) {
        // A suffix directly after the literal belongs to the same token: `1u8` and `"a"x` are
        // single literals.
        if (is_id_start(at(end))) end = ident_end(end);
        pos_ = end;
        push_text(SPLISE_LITERAL, begin, end, s_.substr(begin, end - begin));
    }

    void number() {
        size_t begin = pos_, p = pos_;
        // Moves `p` over digits and underscores and tells whether a real digit was among them, so
        // `0x_` and `1e_` are refused although something was read.
        auto digits = [&](bool hex) {
            bool any = false;
            for (; p < s_.size() && ((hex ? is_hex(s_[p]) : is_digit(s_[p])) || s_[p] == '_'); ++p)
                any |= s_[p] != '_';
            return any;
        };
        int base = 10;
        if (s_[p] == '0' && p + 1 < s_.size() &&
            std::string_view("box").find(s_[p + 1]) != std::string_view::npos) {
            base = s_[p + 1] == 'b' ? 2 : s_[p + 1] == 'o' ? 8 : 16;
            p += 2;
            if (!digits(base == 16)) fail("no valid digits found for number");
            // Decimal digits were accepted above for binary and octal, so `0b12` is read whole and
            // refused here instead of becoming two tokens.
            for (size_t i = begin + 2; i < p && base < 16; ++i)
                if (s_[i] != '_' && s_[i] - '0' >= base) fail("invalid digit for the base");
        } else {
            digits(false);
        }
        // `exponent` turns false when an exponent was begun without a digit; a number without one
        // leaves it true.
        bool is_float = false, exponent = true;
        auto read_exponent = [&] {
            ++p;
            if (at(p) == '+' || at(p) == '-') ++p;
            exponent = digits(false);
        };
        // The dot joins the number unless another dot or a name follows, so `1..2` stays a range,
        // `1.foo` a field access, and `1.e5` is not a float.
        if (at(p) == '.' && at(p + 1) != '.' && !is_id_start(at(p + 1))) {
            is_float = true;
            ++p;
            if (is_digit(at(p))) {
                digits(false);
                if (at(p) == 'e' || at(p) == 'E') read_exponent();
            }
        } else if (at(p) == 'e' || at(p) == 'E') {
            is_float = true;
            read_exponent();
        }
        pos_ = p;
        // For `0b1e5` the digits stop at `e`, which the exponent branch has marked as a float. In
        // hexadecimal `e` is a digit and was consumed before.
        if (is_float && base != 10) fail("only decimal float literals are supported");
        if (!exponent) fail("expected at least one digit in exponent");
        finish_literal(begin, p);
    }

    void check_raw(std::string_view name) const {
        if (!can_be_raw(name)) fail("`" + std::string(name) + "` cannot be a raw identifier");
    }

    // An identifier, a raw identifier, or the prefix of a literal.
    void word() {
        size_t begin = pos_, end = ident_end(pos_);
        std::string_view w = s_.substr(begin, end - begin);
        char32_t next = at(end);
        // Must come before the raw string test: `r#type` and `r#"..."#` begin alike, and the
        // character after the `#` decides.
        if (w == "r" && next == '#' && is_id_start(at(end + 1))) {
            size_t name_end = ident_end(end + 1);
            std::string_view name = s_.substr(end + 1, name_end - end - 1);
            pos_ = name_end;
            check_raw(name);
            return push_text(SPLISE_IDENT, begin, name_end, name, true);
        }
        if ((w == "r" || w == "br" || w == "cr") && (next == '"' || next == '#'))
            return raw_string(end, w[0] == 'b'   ? Quoted::Byte
                                   : w[0] == 'c' ? Quoted::CStr
                                                 : Quoted::Str);
        if (w == "b" && next == '\'') return quoted(end + 1, '\'', Quoted::ByteChar);
        if ((w == "b" || w == "c") && next == '"')
            return quoted(end + 1, '"', w == "b" ? Quoted::Byte : Quoted::CStr);
        pos_ = end;
        // Rust reserves an identifier directly followed by a quote or a `#` as a literal prefix,
        // so `foo"x"` is an error and not two tokens.
        if (next == '"' || next == '\'' || next == '#')
            fail("unknown prefix `" + std::string(w) + "`");
        push_text(SPLISE_IDENT, begin, end, w);
    }

    std::string_view s_;
    bool test_;
    uint32_t first_span_;
    size_t pos_ = 0;
    Lexed out_;
    std::vector<size_t> open_; // the groups still open
};

// ---- Trees ----

Tree tree_at(const splise_input &table, size_t i, splise_out_kind origin, uint32_t handle) {
    // Builds the tree rooted at record i. Children are found by hopping from i + 1 in steps of one
    // whole tree until the group's `size` is used up.
    const splise_record &r = table.records[i];
    Tree t;
    t.kind = static_cast<splise_kind>(r.kind);
    t.delimiter = static_cast<splise_delimiter>(r.delimiter);
    t.spacing = static_cast<splise_spacing>(r.spacing);
    t.raw = r.raw != 0;
    t.ch = r.ch;
    t.span = r.span;
    t.origin = origin;
    // An input tree is known by its record index, which differs for each child; in a token made by
    // the host every node carries the same handle.
    t.index = origin == SPLISE_OUT_INPUT ? static_cast<uint32_t>(i) : handle;
    if (t.kind == SPLISE_IDENT || t.kind == SPLISE_LITERAL)
        t.text.assign(table.arena + r.text_off, r.text_len);
    if (t.kind == SPLISE_GROUP)
        for (size_t j = i + 1; j < i + 1 + r.size; j += 1 + table.records[j].size)
            t.children.push_back(tree_at(table, j, origin, handle));
    return t;
}

// Writes trees in the test notation with the spacing shown: an Alone punct gets a space after it,
// and a Joint one touches the next punct or ends in a backtick.
void render_into(std::string &out, const std::vector<Tree> &trees) {
    static constexpr const char *kOpen[] = {"(", "{", "[", "\u00AB"};
    static constexpr const char *kClose[] = {")", "}", "]", "\u00BB"};
    auto at = [&](size_t i) { return i < trees.size() ? &trees[i] : nullptr; };
    // A Joint `'` before an identifier is written bare, as a lifetime.
    auto lifetime_at = [&](size_t i) {
        return at(i) && at(i)->kind == SPLISE_PUNCT && at(i)->ch == '\'' &&
               at(i)->spacing == SPLISE_JOINT && at(i + 1) && at(i + 1)->kind == SPLISE_IDENT;
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        const Tree &t = trees[i];
        const Tree *next = at(i + 1);
        switch (t.kind) {
        case SPLISE_GROUP:
            out += kOpen[t.delimiter & 3];
            render_into(out, t.children);
            out += kClose[t.delimiter & 3];
            break;
        case SPLISE_IDENT:
            out += (t.raw ? "r#" : "") + t.text;
            break;
        case SPLISE_LITERAL:
            out += t.text;
            break;
        case SPLISE_PUNCT: {
            bool lifetime = lifetime_at(i);
            // Bare, these characters would be lexed as an identifier and as the start of a
            // lifetime or character literal.
            if (t.ch == '_' || (t.ch == '\'' && !lifetime)) out += '\\';
            append_utf8(out, t.ch);
            if (t.spacing != SPLISE_JOINT) break;
            // Touching shows Joint just when another punct follows that is not a lifetime's
            // apostrophe. `/` before `/` or `*` would open a comment, so that pair gets the
            // backtick as well.
            bool touches = lifetime || (next && next->kind == SPLISE_PUNCT && !lifetime_at(i + 1) &&
                                        !(t.ch == '/' && (next->ch == '/' || next->ch == '*')));
            if (!touches) out += '`';
            continue; // a Joint punct touches what follows
        }
        }
        if (next) out += ' ';
    }
}

} // namespace

size_t Lexed::top_level_count() const {
    size_t n = 0;
    for (size_t i = 0; i < records.size(); i += 1 + records[i].size)
        ++n;
    return n;
}

Lexed lex(std::string_view text, Notation notation, uint32_t first_span) {
    return Lexer(text, notation, first_span).run();
}

bool is_valid_ident(std::string_view text) {
    if (text.empty() || !valid_utf8(text)) return false;
    size_t len = 0;
    if (!is_id_start(decode(text, 0, len))) return false;
    for (size_t pos = len; pos < text.size(); pos += len)
        if (!is_id_continue(decode(text, pos, len))) return false;
    return true;
}

std::string quote_string(std::string_view value) {
    std::string out = "\"";
    for (size_t pos = 0, len = 0; pos < value.size(); pos += len) {
        char32_t c = decode(value, pos, len);
        // A `len` of 0 would stall the loop, so a bad byte is skipped alone.
        if (len == 0) len = 1, c = 0xFFFD; // not UTF-8: shown as a replacement character
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default: {
            bool invisible = c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x300 && c <= 0x36F) ||
                             c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
                             (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
                             c == 0xFEFF;
            if (!invisible) {
                append_utf8(out, c);
                break;
            }
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
            out += hex;
        }
        }
    }
    return out + "\"";
}

std::optional<std::string> string_value(std::string_view literal) {
    // The size test rejects a lone `"`, which is both the first and the last character.
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
    try {
        Lexed l = lex(literal, Notation::Rust);
        // A text such as `"a" "b"` also begins and ends with quotes; asking for one record that
        // reaches the end rules it out.
        if (l.records.size() != 1 || l.ranges[0].second != literal.size()) return std::nullopt;
    } catch (const LexError &) {
        return std::nullopt;
    }
    std::string value;
    // The result needs no test, because the lexer has already decoded the same body without an
    // error.
    unescape(literal.substr(1, literal.size() - 2), Quoted::Str, value);
    return value;
}

// Clears the text of identifiers and literals outside attribute brackets and operations. In `a
// #[b] [<c>] [d]` the texts of `b` and `c` stay, and those of `a` and `d` go.
void elide_texts(std::vector<splise_record> &records) {
    // One level of nesting: where it ends, whether its identifiers and literals keep their
    // text, whether the tree before is a `#` or `!`, and whether the next tree is the first
    // of a bracket group that a `<` makes an operation.
    struct Level {
        size_t end;
        bool text, after_mark, first;
    };
    std::vector<Level> outer;
    Level level{records.size(), false, false, false};
    for (size_t i = 0; i < records.size(); ++i) {
        // Several groups can end at the same record, hence a loop. The outermost level ends at the
        // table's size, so it is not popped and `outer` is not empty here.
        while (i >= level.end) {
            level = outer.back();
            outer.pop_back();
        }
        bool after_mark = level.after_mark, first = level.first;
        // Both marks hold for one tree only. They are cleared before the switch, so that the level
        // saved for a group does not carry them past it.
        level.after_mark = level.first = false;
        splise_record &r = records[i];
        switch (r.kind) {
        case SPLISE_GROUP: {
            bool bracket = r.delimiter == SPLISE_BRACKET;
            // Text is kept at every depth below a bracket that follows `#` or `!`, which covers
            // both `#[...]` and `#![...]`.
            bool text = level.text || (bracket && after_mark);
            outer.push_back(level);
            // Whether this bracket is an operation is not known yet; the next record decides, if
            // it is a `<`.
            level = Level{i + 1 + r.size, text, false, bracket && !text};
            break;
        }
        case SPLISE_PUNCT:
            level.after_mark = r.ch == '#' || r.ch == '!';
            if (first && r.ch == '<') level.text = true;
            break;
        default:
            if (!level.text) r.text_off = r.text_len = r.raw = 0;
            break;
        }
    }
}

std::vector<Tree> trees_of(const splise_input &table) {
    std::vector<Tree> trees;
    for (size_t i = 0; i < table.count; i += 1 + table.records[i].size)
        trees.push_back(tree_at(table, i, SPLISE_OUT_INPUT, 0));
    return trees;
}

std::string render(const std::vector<Tree> &trees) {
    std::string out;
    render_into(out, trees);
    return out;
}

// Gathers what is wrong with a result instead of stopping at the first fault, except where reading
// on would make no sense. `read` relies on it, as building the trees indexes the tables unchecked.
std::vector<std::string> check_result(const splise_result &result, const ResultBounds &bounds) {
    std::vector<std::string> problems;
    auto bad = [&](size_t i, const std::string &what) {
        problems.push_back("record " + std::to_string(i) + ": " + what);
    };
    switch (result.outcome) {
    case SPLISE_UNCHANGED:
        return problems;
    case SPLISE_FAILED:
        if (!result.message || result.message_len == 0)
            problems.push_back("FAILED without a message");
        else if (!valid_utf8(std::string_view(result.message, result.message_len)))
            problems.push_back("FAILED message is not UTF-8");
        return problems;
    case SPLISE_REWRITTEN:
    case SPLISE_ERROR:
        break;
    default:
        problems.push_back("unknown outcome " + std::to_string(result.outcome));
        return problems;
    }
    if (result.count > 0 && !result.records) {
        problems.push_back("records missing");
        return problems;
    }
    std::vector<std::pair<size_t, uint32_t>> open; // open groups and the children they still lack
    for (size_t i = 0; i < result.count; ++i) {
        const splise_out &o = result.records[i];
        // A record is a child of the innermost open group, and it is counted before it can open a
        // group of its own.
        if (!open.empty()) --open.back().second;
        if (o.span != SPLISE_NO_SPAN && o.span >= bounds.span_count)
            bad(i, "unknown span id " + std::to_string(o.span));
        if (o.located > 1 || (o.located && o.span == SPLISE_NO_SPAN)) bad(i, "bad located flag");
        switch (o.kind) {
        case SPLISE_OUT_INPUT:
            if (o.index >= bounds.input_count)
                bad(i, "input index " + std::to_string(o.index) + " out of range");
            break;
        case SPLISE_OUT_HOST:
            // Handles below `first_handle` were given out in an earlier run and must not turn up
            // in this answer.
            if (o.index < bounds.first_handle || o.index >= bounds.end_handle)
                bad(i, "host handle " + std::to_string(o.index) + " not made in this call");
            break;
        case SPLISE_OUT_PUNCT:
            if (!is_punct_char(o.ch)) bad(i, "illegal punct character " + std::to_string(o.ch));
            if (o.spacing > SPLISE_JOINT) bad(i, "unknown spacing");
            break;
        case SPLISE_OUT_GROUP:
            if (o.delimiter > SPLISE_NONE) bad(i, "unknown delimiter");
            open.emplace_back(i, o.count);
            break;
        default:
            bad(i, "unknown kind " + std::to_string(o.kind));
        }
        // Completing one group may complete those around it. For a group of one child that is
        // itself empty, the second record brings the parent to 0, pushes the child with 0, and
        // both are popped here.
        while (!open.empty() && open.back().second == 0)
            open.pop_back();
    }
    for (const auto &[group, missing] : open)
        if (missing > 0) bad(group, "group lacks " + std::to_string(missing) + " children");
    return problems;
}

// ---- TestHost ----

namespace {

// A host call argument that breaks the ABI; the call is refused and the run reports it.
struct Misuse {};

// Exceptions must not pass through the engine's calls, so a `LexError`, a `Misuse` or a failed
// allocation in the callback becomes a refusal.
template <class F> splise_status answer(F &&f) {
    try {
        return f() ? SPLISE_OK : SPLISE_REFUSED;
    } catch (...) {
        return SPLISE_REFUSED;
    }
}

Lexed one_token(splise_kind kind, std::string text, uint32_t span) {
    Lexed l;
    splise_record r{};
    r.kind = static_cast<uint8_t>(kind);
    r.text_len = static_cast<uint32_t>(text.size());
    r.span = span;
    l.records.push_back(r);
    l.ranges.emplace_back(0, text.size());
    l.arena = std::move(text);
    return l;
}

} // namespace

TestHost::TestHost() {
    // Takes id 0, so the first input token has span 1.
    spans_.push_back("<call_site>");
    host_.ctx = this;
    host_.make_ident = &TestHost::make_ident;
    host_.literal_from_str = &TestHost::literal_from_str;
    host_.string_literal = &TestHost::string_literal;
    host_.env_var = &TestHost::env_var;
    host_.make_raw_ident = &TestHost::make_raw_ident;
    // One workspace serves this host's runs, so its buffers may already be grown when a later run
    // begins.
    work_ = splise_workspace_new();
}

TestHost::~TestHost() { splise_workspace_free(work_); }

namespace {

// With SPLISE_DUMP_INPUTS set to a directory, every input a test expands is written there
// as a fuzz input in text form, so that the engines can be compared on the tests' inputs.
void dump_input(std::string_view source) {
    const char *dir = std::getenv("SPLISE_DUMP_INPUTS");
    if (!dir) return;
    uint64_t hash = 1469598103934665603u;
    for (char c : source)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    // The name comes from the content, so the same input dumped by several tests ends up in one
    // file. A file that cannot be opened is skipped silently.
    std::string path = std::string(dir) + "/test-" + std::to_string(hash);
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fputc('T', f);
        std::fwrite(source.data(), 1, source.size(), f);
        std::fclose(f);
    }
}

} // namespace

const splise_input &TestHost::start(std::string_view source) {
    dump_input(source);
    // The new span ids continue after those in use. Replacing `input_` ends the life of the
    // previous table, so an earlier `splise_input` must not be used after this.
    input_ = lex(source, Notation::Test, static_cast<uint32_t>(spans_.size()));
    for (const auto &[begin, end] : input_.ranges)
        spans_.emplace_back(source.substr(begin, end - begin));
    input_view_ = input_.input();
    engine_view_ = input_view_;
    // The engine gets a copy of the records with texts removed, while `input_view_` keeps the full
    // ones. Unchanged input thus still renders with its names, and a test can see whether the
    // engine needed a text it was not given.
    if (elide) {
        elided_ = input_.records;
        elide_texts(elided_);
        engine_view_.records = elided_.data();
    }
    first_handle_ = static_cast<uint32_t>(made_.size());
    misuse_.clear();
    return engine_view_;
}

Expansion TestHost::run(std::string_view source) {
    const splise_input &input = start(source);
    // `read` throws on a malformed result; the destructor frees the engine's memory on that path
    // too.
    struct Freed {
        splise_result result;
        ~Freed() { splise_free(&result); }
    } call{expand(input)};
    return read(call.result);
}

Expansion TestHost::read(const splise_result &result) const {
    ResultBounds bounds{input_.records.size(), first_handle_, static_cast<uint32_t>(made_.size()),
                        spans_.size()};
    // Bad callback arguments seen during the run are reported together with faults in the result,
    // even if the engine recovered from the refusal.
    std::vector<std::string> problems = misuse_;
    for (std::string &p : check_result(result, bounds))
        problems.push_back(std::move(p));
    if (!problems.empty()) {
        std::string all = "malformed engine result:";
        for (const std::string &p : problems)
            all += "\n  " + p;
        throw BadResult(all);
    }
    Expansion x;
    x.outcome = static_cast<splise_outcome>(result.outcome);
    // A failed answer has a message and no trees, so it returns before any are built.
    if (x.outcome == SPLISE_FAILED) {
        x.message.assign(result.message, result.message_len);
        return x;
    }
    x.trees = x.outcome == SPLISE_UNCHANGED ? trees_of(input_view_) : output_trees(result);
    x.text = render(x.trees);
    if (x.outcome != SPLISE_ERROR) return x;

    const std::vector<Tree> &t = x.trees;
    // The size test stands before `children[0]`, and `&&` stops there when the group is empty or
    // has several children.
    bool shape = t.size() == 3 && t[0].kind == SPLISE_IDENT && !t[0].raw &&
                 t[0].text == "compile_error" && t[1].kind == SPLISE_PUNCT && t[1].ch == '!' &&
                 t[1].spacing == SPLISE_ALONE && t[2].kind == SPLISE_GROUP &&
                 t[2].delimiter == SPLISE_BRACE && t[2].children.size() == 1 &&
                 t[2].children[0].kind == SPLISE_LITERAL;
    std::optional<std::string> message = shape ? string_value(t[2].children[0].text) : std::nullopt;
    if (!message) throw BadResult("ERROR output is not `compile_error ! {\"...\"}`: " + x.text);
    // The name and the `!` carry where the error begins, the group and its literal where it ends.
    // With each pair agreeing, the two spans read below stand for the whole range.
    if (t[1].span != t[0].span || t[2].children[0].span != t[2].span)
        throw BadResult("ERROR output with mixed spans: " + x.text);
    x.message = *message;
    x.begin = source_of(t[0].span);
    x.end = source_of(t[2].span);
    return x;
}

std::vector<Tree> TestHost::output_trees(const splise_result &result) const {
    // Builds each tree from result.records[i], advancing i past it.
    auto build = [&](auto &self, size_t &i) -> Tree {
        // The index is shared by reference through the recursion, so after a group with two
        // children it stands behind both of them. The lambda receives itself as `self`, since a
        // lambda cannot name itself.
        const splise_out &o = result.records[i++];
        Tree t;
        switch (o.kind) {
        case SPLISE_OUT_INPUT:
            t = tree_at(input_view_, o.index, SPLISE_OUT_INPUT, 0);
            break;
        case SPLISE_OUT_HOST:
            t = host_tree(o.index);
            break;
        case SPLISE_OUT_PUNCT:
            t.kind = SPLISE_PUNCT;
            t.ch = o.ch;
            t.spacing = static_cast<splise_spacing>(o.spacing);
            t.origin = SPLISE_OUT_PUNCT;
            break;
        case SPLISE_OUT_GROUP:
            t.kind = SPLISE_GROUP;
            t.delimiter = static_cast<splise_delimiter>(o.delimiter);
            t.origin = SPLISE_OUT_GROUP;
            for (uint32_t k = 0; k < o.count; ++k)
                t.children.push_back(self(self, i));
            break;
        }
        // Without a span in the output record, an input or host tree keeps the one it came with.
        if (o.span != SPLISE_NO_SPAN) t.span = o.span;
        t.located = o.located != 0;
        return t;
    };
    std::vector<Tree> trees;
    for (size_t i = 0; i < result.count;)
        trees.push_back(build(build, i));
    return trees;
}

Tree TestHost::host_tree(uint32_t handle) const {
    splise_input table = made_[handle].tree.input();
    return tree_at(table, 0, SPLISE_OUT_HOST, handle);
}

std::string TestHost::source_of(uint32_t span) const {
    return span < spans_.size() ? spans_[span] : "<unknown span " + std::to_string(span) + ">";
}

bool TestHost::refuse(Call call) {
    // Calls are counted from 1 and refused ones count too. A refusal planned for one call is
    // erased when it is used, while `all` stays in force.
    Refusal &r = refusal(call);
    ++r.calls;
    return r.all || r.at.erase(r.calls) > 0;
}

uint32_t TestHost::new_span(std::string text) {
    spans_.push_back(std::move(text));
    return static_cast<uint32_t>(spans_.size() - 1);
}

splise_token TestHost::keep(Lexed tree) {
    // Keeps the first tree of the table alone and cuts `ranges` to the same length, as the two run
    // in parallel.
    size_t n = 1 + tree.records[0].size;
    tree.records.resize(n);
    tree.ranges.resize(n);
    Made &m = made_.emplace_back();
    m.tree = std::move(tree);
    const splise_record &r = m.tree.records[0];
    splise_token &t = m.token;
    t.handle = static_cast<uint32_t>(made_.size() - 1);
    t.kind = r.kind;
    t.raw = r.raw;
    t.span = r.span;
    if (r.kind == SPLISE_IDENT || r.kind == SPLISE_LITERAL) {
        // Taken from the arena already stored in `made_`, because moving a short string can move
        // its characters. The engine's pointer leads into this entry, so the entry has to stay in
        // place while the token is used.
        t.text = m.tree.arena.data() + r.text_off;
        t.text_len = r.text_len;
    }
    return t;
}

std::string_view TestHost::text_arg(const char *text, size_t len, const char *call) {
    std::string_view t(text ? text : "", text ? len : 0);
    // Null with length 0 counts as empty text; null with a length breaks the contract. The fault
    // is recorded before the throw, which `answer` would otherwise hide as a plain refusal.
    if ((!text && len > 0) || !valid_utf8(t)) {
        misuse_.push_back(std::string(call) + ": the text is null or not UTF-8");
        throw Misuse{};
    }
    return t;
}

splise_status TestHost::ident(const char *text, size_t len, uint32_t span, splise_token *out,
                              bool raw) {
    const char *name = raw ? "make_raw_ident" : "make_ident";
    return answer([&] {
        // Comes before the arguments are looked at, so a refused call is counted but its text is
        // not checked.
        if (refuse(raw ? Call::MakeRawIdent : Call::MakeIdent)) return false;
        std::string_view t = text_arg(text, len, name);
        if (span >= spans_.size()) {
            misuse_.push_back(std::string(name) + ": unknown span id " + std::to_string(span));
            return false;
        }
        // An invalid name is a normal refusal, which the engine must handle; an unknown span above
        // is misuse and fails the run.
        if (!is_valid_ident(t) || (raw && !can_be_raw(t))) return false;
        Lexed l = one_token(SPLISE_IDENT, std::string(t), span);
        l.records[0].raw = raw ? 1 : 0;
        *out = keep(std::move(l));
        return true;
    });
}

splise_status TestHost::make_ident(void *ctx, const char *text, size_t len, uint32_t span,
                                   splise_token *out) {
    return static_cast<TestHost *>(ctx)->ident(text, len, span, out, false);
}

splise_status TestHost::make_raw_ident(void *ctx, const char *text, size_t len, uint32_t span,
                                       splise_token *out) {
    return static_cast<TestHost *>(ctx)->ident(text, len, span, out, true);
}

splise_status TestHost::literal_from_str(void *ctx, const char *text, size_t len,
                                         splise_token *out) {
    TestHost &h = *static_cast<TestHost *>(ctx);
    return answer([&] {
        if (h.refuse(Call::LiteralFromStr)) return false;
        std::string_view t = h.text_arg(text, len, "literal_from_str");
        Lexed l = lex(t, Notation::Rust);
        const auto &r = l.records;
        // The literal must fill the text exactly, so `" 1"` and `"1 "` are refused although they
        // lex to one record.
        bool one = r.size() == 1 && r[0].kind == SPLISE_LITERAL &&
                   l.ranges[0] == std::pair<size_t, size_t>(0, t.size());
        // Like rustc, a `-` right before a number joins it.
        bool negative = r.size() == 2 && r[0].kind == SPLISE_PUNCT && r[0].ch == '-' &&
                        r[1].kind == SPLISE_LITERAL && is_digit(l.arena[r[1].text_off]) &&
                        l.ranges[0].first == 0 && l.ranges[0].second == l.ranges[1].first &&
                        l.ranges[1].second == t.size();
        if (!one && !negative) return false;
        *out = h.keep(one_token(SPLISE_LITERAL, std::string(t), h.new_span(std::string(t))));
        return true;
    });
}

splise_status TestHost::string_literal(void *ctx, const char *text, size_t len, splise_token *out) {
    TestHost &h = *static_cast<TestHost *>(ctx);
    return answer([&] {
        if (h.refuse(Call::StringLiteral)) return false;
        // The token's text is the quoted form, and that form also gets a new span, so `source_of`
        // shows the literal as it would be written.
        std::string quoted = quote_string(h.text_arg(text, len, "string_literal"));
        *out = h.keep(one_token(SPLISE_LITERAL, quoted, h.new_span(quoted)));
        return true;
    });
}

splise_status TestHost::env_var(void *ctx, const char *name, size_t len, const char **value,
                                size_t *value_len) {
    TestHost &h = *static_cast<TestHost *>(ctx);
    return answer([&] {
        if (h.refuse(Call::EnvVar)) return false;
        // An unset variable and one whose value is not UTF-8 are refused alike. On success the
        // engine gets a pointer into the string held by `env`, so a test must not change that
        // entry while the value is in use.
        auto it = h.env.find(std::string(h.text_arg(name, len, "env_var")));
        if (it == h.env.end() || !valid_utf8(it->second)) return false;
        *value = it->second.data();
        *value_len = it->second.size();
        return true;
    });
}

} // namespace splise::test
