#include "attr.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"
#include "segment.h"
#include "unicode.h"

namespace splise_legacy::attr {

namespace {

// ---- Shapes of attribute contents ----

enum class Form : uint8_t { Other, NameValue, List };

struct Shape {
    Form form = Form::Other;
    size_t prefix_len = 0; // the leading colons and the path: the trees before `=` or the list
    Span list_span;        // List: the span of the parenthesised group
    TokenStream list;      // List: the contents of the parenthesised group
};

// The value after `=`: two or more trees, every one of them string-like.
bool is_joinable_value(TokenStream::Iter &it) {
    size_t value_len = 0;
    while (std::optional<TokenTree> tree = it.next()) {
        ++value_len;
        if (!is_stringlike(*tree)) return false;
    }
    return value_len >= 2;
}

// Reads an optional leading `::` and a `::`-separated path, then the `=` of the
// name-value form or a parenthesised group that ends the contents.
Shape classify(const TokenStream &contents) {
    size_t leading_colons = 0, path_len = 0;
    TokenStream::Iter it = contents.iter();
    while (std::optional<TokenTree> tree = it.next()) {
        switch (tree->kind()) {
        case Kind::Ident:
            if (leading_colons == 1 || path_len % 3 != 0) return {};
            ++path_len;
            break;
        case Kind::Punct: {
            char32_t ch = tree->as_char();
            if (ch == ':' && leading_colons < 2 && path_len == 0) {
                ++leading_colons;
            } else if (ch == ':' && path_len % 3 != 0) {
                ++path_len;
            } else if (ch == '=' && path_len % 3 == 1) {
                if (!is_joinable_value(it)) return {};
                return Shape{Form::NameValue, leading_colons + path_len, Span(), TokenStream()};
            } else {
                return {};
            }
            break;
        }
        case Kind::Literal:
            return {};
        case Kind::Group:
            if (tree->delimiter() == Delimiter::Parenthesis && path_len % 3 == 1 && it.at_end())
                return Shape{Form::List, leading_colons + path_len, tree->span(), tree->stream()};
            return {};
        }
    }
    return {};
}

// One list being examined: its own call's input and span, and the entries so far.
struct ListFrame {
    ListFrame(TokenStream contents_, Span span_, const Shape &shape)
        : contents(std::move(contents_)), span(span_), prefix_len(shape.prefix_len),
          list_span(shape.list_span), entries(shape.list.iter()) {}

    TokenStream contents; // returned as it came when no entry changed
    Span span;            // given to the rebuilt group
    size_t prefix_len;    // path trees kept in front of the rebuilt group
    Span list_span;       // given to the entries' literals and rebuilt groups
    TokenStream::Iter entries;
    TokenStream output;
    TokenStream entry;
    bool list_modified = false;
    std::optional<TokenTree> comma; // the `,` that ended the entry being examined
};

// The result of one entry goes into its list, followed by the `,` that ended it.
void deliver(ListFrame &frame, const TokenStream &result) {
    frame.output.extend(result);
    if (frame.comma) {
        frame.output.push(std::move(*frame.comma));
        frame.comma.reset();
    }
}

// The path of a finished list followed by a new group of its rewritten entries.
TokenStream rebuild(ListFrame &frame) {
    TokenStream out;
    TokenStream::Iter it = frame.contents.iter();
    for (size_t i = 0; i < frame.prefix_len; ++i) {
        std::optional<TokenTree> tree = it.next();
        if (!tree) break;
        out.push(std::move(*tree));
    }
    TokenTree group = TokenTree::group(Delimiter::Parenthesis, std::move(frame.output));
    group.set_span(frame.span);
    out.push(std::move(group));
    return out;
}

// ---- Literal text as the body of a string literal ----

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` without its last character (all the bytes of its UTF-8 form).
std::string_view drop_last_char(std::string_view text) {
    if (text.empty()) return text;
    size_t i = text.size() - 1;
    while (i > 0 && is_continuation_byte(text[i]))
        --i;
    return text.substr(0, i);
}

// Each character as Rust's default escaping writes it in a string literal.
std::string escape_default(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : unicode::decode(text)) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out += static_cast<char>(c);
            } else {
                unicode::append_unicode_escape(c, out);
            }
        }
    }
    return out;
}

// The text that one Text segment contributes to the body of the joined literal.
std::string string_body(std::string_view v) {
    size_t quote = v.find('"');
    if (quote == std::string_view::npos) return std::string(v); // identifiers, numbers
    // A plain or C string keeps its escapes as written; a suffix loses its last character.
    if (quote == 0 || v.substr(0, quote) == "c") {
        std::string_view body = drop_last_char(v.substr(quote));
        if (!body.empty()) body.remove_prefix(1);
        return std::string(body);
    }
    // A raw string (`r"`, `r#"`, `cr"`): its contents, escaped.
    size_t last = v.rfind('"');
    if (last <= quote) return std::string();
    return escape_default(v.substr(quote + 1, last - quote - 1));
}

// ---- Validity of the joined literal ----

bool hex_digit(char c, uint32_t &value) {
    if (c >= '0' && c <= '9')
        value = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<uint32_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

// A well-formed UTF-8 sequence at `pos` that starts with a byte of 0x80 or above.
bool skip_utf8(std::string_view s, size_t &pos) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    static constexpr uint32_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (b < 0xC2 || b > 0xF4) return false;
    uint32_t cp = b & kLeadMask[len];
    if (s.size() - pos < len) return false;
    for (size_t k = 1; k < len; ++k) {
        char c = s[pos + k];
        if (!is_continuation_byte(c)) return false;
        cp = (cp << 6) | (static_cast<unsigned char>(c) & 0x3F);
    }
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += len;
    return true;
}

// `\u{...}` after the `u`, at `pos`: one to six hex digits, `_` after the first,
// naming a Unicode scalar value.
bool skip_unicode_escape(std::string_view s, size_t &pos) {
    if (pos >= s.size() || s[pos] != '{') return false;
    ++pos;
    uint32_t value = 0, digit = 0;
    if (pos >= s.size() || !hex_digit(s[pos], digit)) return false;
    size_t digits = 0;
    for (; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '}') {
            ++pos;
            return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        }
        if (c == '_') continue;
        if (!hex_digit(c, digit) || ++digits > 6) return false;
        value = value * 16 + digit;
    }
    return false;
}

} // namespace

// Mirrors the compiler's lexer: the first unescaped `"` must be the last byte.
bool is_string_literal(std::string_view text) {
    if (text.empty() || text[0] != '"') return false;
    const size_t n = text.size();
    size_t pos = 1;
    while (pos < n) {
        char c = text[pos];
        if (c == '"') return pos == n - 1;
        if (c == '\r') {
            if (pos + 1 >= n || text[pos + 1] != '\n') return false; // a bare CR
            pos += 2;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!skip_utf8(text, pos)) return false;
            continue;
        }
        if (c != '\\') {
            ++pos;
            continue;
        }
        if (pos + 1 >= n) return false;
        char e = text[pos + 1];
        pos += 2;
        switch (e) {
        case 'n':
        case 'r':
        case 't':
        case '\\':
        case '0':
        case '\'':
        case '"':
            break;
        case 'x': {
            uint32_t hi = 0, lo = 0;
            if (pos + 2 > n || !hex_digit(text[pos], hi) || !hex_digit(text[pos + 1], lo))
                return false;
            if (hi * 16 + lo > 0x7F) return false;
            pos += 2;
            break;
        }
        case 'u':
            if (!skip_unicode_escape(text, pos)) return false;
            break;
        case '\r':
            if (pos >= n || text[pos] != '\n') return false;
            [[fallthrough]];
        case '\n':
            // A line continuation skips the whitespace that follows it.
            while (pos < n && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                               text[pos] == '\r'))
                ++pos;
            break;
        default:
            return false;
        }
    }
    return false; // no closing quote
}

bool is_stringlike(const TokenTree &tree) {
    // Invisible groups of one tree are looked through at any depth, without recursion.
    const TokenTree *t = &tree;
    std::optional<TokenTree> inner;
    while (t->is_group() && t->delimiter() == Delimiter::None) {
        TokenStream::Iter it = t->stream().iter();
        std::optional<TokenTree> only = it.next();
        if (!only || !it.at_end()) return false;
        inner = std::move(only);
        t = &*inner;
    }
    switch (t->kind()) {
    case Kind::Ident:
        return true;
    case Kind::Punct:
        return t->as_char() == '\'' || (t->as_char() == ':' && t->spacing() == Spacing::Alone);
    case Kind::Literal: {
        std::string_view text = t->text();
        return !text.empty() && text[0] != 'b' && text[0] != '\'';
    }
    case Kind::Group:
        return false;
    }
    return false;
}

Result<TokenStream> expand_attr(TokenStream contents, Span span, bool &modified, const Host &host) {
    Shape shape = classify(contents);
    if (shape.form == Form::Other) return contents;
    if (shape.form == Form::NameValue) {
        modified = true;
        return do_splise_name_value_attr(std::move(contents), span, shape.prefix_len, host);
    }

    // Lists nest to any depth, so the entries that are lists themselves are examined
    // on an explicit stack rather than by recursion.
    std::vector<ListFrame> stack;
    stack.emplace_back(std::move(contents), span, shape);
    for (;;) {
        ListFrame &top = stack.back();
        std::optional<TokenTree> tree = top.entries.next();
        if (tree && !tree->is_punct(',')) {
            top.entry.push(std::move(*tree));
            continue;
        }
        if (!tree && top.entry.is_empty()) {
            // The list is done: its result goes to the list that holds it as an entry.
            bool changed = top.list_modified;
            TokenStream result = changed ? rebuild(top) : std::move(top.contents);
            if (stack.size() == 1) {
                if (changed) modified = true;
                return result;
            }
            stack.pop_back();
            ListFrame &parent = stack.back();
            if (changed) parent.list_modified = true;
            deliver(parent, result);
            continue;
        }

        TokenStream entry = std::move(top.entry);
        top.entry = TokenStream();
        top.comma = std::move(tree);
        Shape inner = classify(entry);
        switch (inner.form) {
        case Form::Other:
            deliver(top, entry);
            break;
        case Form::NameValue: {
            top.list_modified = true;
            Result<TokenStream> joined =
                do_splise_name_value_attr(std::move(entry), top.list_span, inner.prefix_len, host);
            if (!joined.ok()) return joined.error();
            deliver(top, joined.value());
            break;
        }
        case Form::List: {
            Span list_span = top.list_span;
            // `top` dangles after this; the loop takes stack.back() anew.
            stack.emplace_back(std::move(entry), list_span, inner);
            break;
        }
        }
    }
}

Result<TokenStream> do_splise_name_value_attr(TokenStream contents, Span span, size_t prefix_len,
                                              const Host &host) {
    TokenStream output;
    TokenStream::Iter it = contents.iter();
    for (size_t i = 0; i <= prefix_len; ++i) {
        std::optional<TokenTree> tree = it.next();
        if (!tree || (i == prefix_len && !tree->is_punct('='))) return contents; // no `=` there
        output.push(std::move(*tree));
    }

    Result<segment::Segments> parsed = segment::parse(it);
    if (!parsed.ok()) return parsed.error();
    if (!it.at_end()) return contents; // stopped at a `>`, which no value reaching here holds
    segment::Segments &segments = parsed.value();
    for (segment::Segment &s : segments)
        if (s.kind == segment::Segment::Kind::Text) s.lit.value = string_body(s.lit.value);

    Result<std::string> joined = segment::splise(segments, host);
    if (!joined.ok()) return joined.error();
    std::string quoted;
    quoted.reserve(joined.value().size() + 2);
    quoted += '"';
    quoted += joined.value();
    quoted += '"';

    // Only a valid literal goes to the host: its lexer would report a malformed one itself.
    std::optional<TokenTree> literal;
    size_t count = 0;
    if (is_string_literal(quoted)) literal = host.stream_first_from_str(quoted, &count);
    if (!literal || count != 1 || !literal->is_literal())
        return Error::new_(span, "`" + unicode::debug_quote(joined.value()) +
                                     msg::kNotValidStringLiteral);
    literal->set_span(span);
    output.push(std::move(*literal));
    return output;
}

} // namespace splise_legacy::attr
