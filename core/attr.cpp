#include "attr.h"

#include "messages.h"
#include "unicode.h"

namespace splise::attr {

namespace {

// ---- Shapes of attribute contents ----

enum class Form : uint8_t { Other, NameValue, List };

struct Shape {
    Form form = Form::Other;
    uint32_t prefix_len = 0; // the leading colons and the path: the trees before `=` or the list
    Tree list;               // List: the parenthesised group
};

// The value after `=`: two or more trees, every one of them string-like.
bool is_joinable_value(const Host &host, Trees &it) {
    size_t value_len = 0;
    while (!it.at_end()) {
        ++value_len;
        if (!is_stringlike(host, it.next())) return false;
    }
    return value_len >= 2;
}

// Reads an optional leading `::` and a `::`-separated path, then the `=` of the
// name-value form or a parenthesised group that ends the contents.
Shape classify(const Host &host, Trees it) {
    uint32_t leading_colons = 0, path_len = 0;
    while (!it.at_end()) {
        Tree tree = it.next();
        switch (tree.kind) {
        case Kind::Ident:
            if (leading_colons == 1 || path_len % 3 != 0) return {};
            ++path_len;
            break;
        case Kind::Punct:
            if (tree.ch == ':' && leading_colons < 2 && path_len == 0) {
                ++leading_colons;
            } else if (tree.ch == ':' && path_len % 3 != 0) {
                ++path_len;
            } else if (tree.ch == '=' && path_len % 3 == 1) {
                if (!is_joinable_value(host, it)) return {};
                return Shape{Form::NameValue, leading_colons + path_len, Tree()};
            } else {
                return {};
            }
            break;
        case Kind::Literal:
            return {};
        case Kind::Group:
            if (tree.delimiter == Delimiter::Parenthesis && path_len % 3 == 1 && it.at_end())
                return Shape{Form::List, leading_colons + path_len, tree};
            return {};
        }
    }
    return {};
}

// Copies the trees of `it` (at most `limit` of them); returns how many it copied.
uint32_t copy_trees(const Host &host, Trees it, Records &out, uint32_t limit = ~0u) {
    uint32_t n = 0;
    for (; n < limit && !it.at_end(); ++n)
        copy_tree(host, it.next(), out);
    return n;
}

// One list being examined: its own call's input and span, and where its rewritten
// form is being written.
struct ListFrame {
    ListFrame(const Host &host, Trees contents_, Span span_, const Shape &shape, size_t start_)
        : contents(contents_), span(span_), prefix_len(shape.prefix_len),
          list_span(shape.list.span), entries(Trees::inside(host, shape.list)),
          entry_begin(entries.pos()), start(start_) {}

    Trees contents;      // copied as it came when no entry changed
    Span span;           // given to the rebuilt group
    uint32_t prefix_len; // path trees kept in front of the rebuilt group
    Span list_span;      // given to the entries' literals and rebuilt groups
    Trees entries;
    uint32_t entry_begin; // where the entry being gathered starts
    size_t start;         // where this list's result starts in the output
    size_t header = 0;    // the rebuilt group's record
    uint32_t count = 0;   // trees in the rebuilt group so far
    bool list_modified = false;
    bool has_comma = false;
    Tree comma; // the `,` that ended the entry being examined
};

// Starts a list's result: its path, then the header of the group that may replace it.
bool open_list(const Host &host, ListFrame &frame, Records &out) {
    copy_trees(host, frame.contents, out, frame.prefix_len);
    return open_group(out, frame.header);
}

// Ends a list's result; returns how many trees it is.
uint32_t close_list(const Host &host, ListFrame &frame, Records &out) {
    if (frame.list_modified) {
        close_group(out, frame.header, Delimiter::Parenthesis, frame.span, frame.count);
        return frame.prefix_len + 1;
    }
    (void)out.resize(frame.start);
    return copy_trees(host, frame.contents, out);
}

// The result of one entry has gone into its list: the `,` that ended it follows.
void deliver(const Host &host, ListFrame &frame, uint32_t trees, Records &out) {
    frame.count += trees;
    if (frame.has_comma) {
        copy_tree(host, frame.comma, out);
        ++frame.count;
        frame.has_comma = false;
    }
}

// ---- Literal text as the body of a string literal ----

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` without its last character (all the bytes of its UTF-8 form).
Str drop_last_char(Str text) {
    if (text.empty()) return text;
    size_t i = text.size() - 1;
    while (i > 0 && is_continuation_byte(text[i]))
        --i;
    return text.substr(0, i);
}

// Appends each character as Rust's default escaping writes it in a string literal.
void escape_default(Str text, Text &out) {
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = unicode::decode_next(text, pos);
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
}

// Appends what one Text segment contributes to the body of the joined literal.
void string_body(Str v, Text &out) {
    size_t quote = v.find('"');
    if (quote == Str::npos) { // identifiers, numbers
        out += v;
        return;
    }
    // A plain or C string keeps its escapes as written; a suffix loses its last character.
    if (quote == 0 || v.substr(0, quote) == "c") {
        Str body = drop_last_char(v.substr(quote));
        if (!body.empty()) body.remove_prefix(1);
        out += body;
        return;
    }
    // A raw string (`r"`, `r#"`, `cr"`): its contents, escaped.
    size_t last = v.rfind('"');
    if (last > quote) escape_default(v.substr(quote + 1, last - quote - 1), out);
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
bool skip_utf8(Str s, size_t &pos) {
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
bool skip_unicode_escape(Str s, size_t &pos) {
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
bool is_string_literal(Str text) {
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

bool is_stringlike(const Host &host, const Tree &tree) {
    // Invisible groups of one tree are looked through at any depth, without recursion.
    Tree t = tree;
    while (t.is_group() && t.delimiter == Delimiter::None) {
        Trees it = Trees::inside(host, t);
        if (it.at_end()) return false;
        Tree only = it.next();
        if (!it.at_end()) return false;
        t = only;
    }
    switch (t.kind) {
    case Kind::Ident:
        return true;
    case Kind::Punct:
        return t.ch == '\'' || (t.ch == ':' && t.spacing == Spacing::Alone);
    case Kind::Literal:
        return !t.text.empty() && t.text[0] != 'b' && t.text[0] != '\'';
    case Kind::Group:
        return false;
    }
    return false;
}

bool expand_attr(const Host &host, Trees contents, Span span, bool &modified, Records &out,
                 uint32_t &count, segment::Join &join, Error &error) {
    out.clear();
    Shape shape = classify(host, contents);
    if (shape.form == Form::Other) return true;
    if (shape.form == Form::NameValue) {
        modified = true;
        return do_splise_name_value_attr(host, contents, span, shape.prefix_len, out, count, join,
                                         error);
    }

    // Lists nest to any depth, so the entries that are lists themselves are examined
    // on an explicit stack rather than by recursion.
    Buffer<ListFrame> stack;
    if (!stack.push_back(ListFrame(host, contents, span, shape, out.size())) ||
        !open_list(host, stack.back(), out)) {
        error = Error::oom();
        return false;
    }
    for (;;) {
        ListFrame &top = stack.back();
        if (!top.entries.at_end() && !top.entries.peek_is_punct(',')) {
            top.entries.skip();
            continue;
        }
        uint32_t entry_end = top.entries.pos();
        if (top.entries.at_end() && entry_end == top.entry_begin) {
            // The list is done: its result goes to the list that holds it as an entry.
            bool changed = top.list_modified;
            uint32_t trees = close_list(host, top, out);
            if (stack.size() == 1) {
                if (changed) {
                    modified = true;
                    count = trees;
                } else {
                    out.clear(); // the contents stay as they came
                }
                return true;
            }
            stack.pop_back();
            ListFrame &parent = stack.back();
            if (changed) parent.list_modified = true;
            deliver(host, parent, trees, out);
            continue;
        }

        Trees entry(host, top.entries.table(), top.entry_begin, entry_end);
        top.has_comma = !top.entries.at_end();
        if (top.has_comma) top.comma = top.entries.next();
        top.entry_begin = top.entries.pos();
        Shape inner = classify(host, entry);
        switch (inner.form) {
        case Form::Other:
            deliver(host, top, copy_trees(host, entry, out), out);
            break;
        case Form::NameValue: {
            top.list_modified = true;
            uint32_t trees = 0;
            if (!do_splise_name_value_attr(host, entry, top.list_span, inner.prefix_len, out, trees,
                                           join, error))
                return false;
            deliver(host, top, trees, out);
            break;
        }
        case Form::List: {
            Span list_span = top.list_span;
            // `top` dangles after this; the loop takes stack.back() anew.
            if (!stack.push_back(ListFrame(host, entry, list_span, inner, out.size())) ||
                !open_list(host, stack.back(), out)) {
                error = Error::oom();
                return false;
            }
            break;
        }
        }
    }
}

namespace {

// Text that Literal::string writes back unchanged between its quotes.
bool is_plain(Str text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
}

} // namespace

bool do_splise_name_value_attr(const Host &host, Trees contents, Span span, uint32_t prefix_len,
                               Records &out, uint32_t &count, segment::Join &join, Error &error) {
    size_t start = out.size();
    Trees it = contents;
    auto unchanged = [&] {
        (void)out.resize(start);
        count = copy_trees(host, contents, out);
        return true;
    };
    for (uint32_t i = 0; i <= prefix_len; ++i) {
        if (it.at_end()) return unchanged();
        Tree tree = it.next();
        if (i == prefix_len && !tree.is_punct('=')) return unchanged(); // no `=` there
        copy_tree(host, tree, out);
    }

    join.segments.clear();
    if (!segment::parse(it, join.segments, join.nested, error)) return false;
    if (!it.at_end()) return unchanged(); // stopped at a `>`, which no value reaching here holds
    if (!segment::splise(join.segments, string_body, nullptr, host, join.text, join.scratch, error))
        return false;
    // Text that needs no escaping is made with the cheaper Literal::string; any other
    // goes to the host only as a valid literal, as its lexer would report a malformed one.
    splise_token literal{};
    bool made = false;
    if (is_plain(join.text)) {
        made = host.literal_string(join.text, literal);
    } else {
        Text &quoted = join.scratch;
        quoted.clear();
        quoted += '"';
        quoted += join.text;
        quoted += '"';
        if (quoted.failed()) {
            error = Error::oom();
            return false;
        }
        if (is_string_literal(quoted))
            made = host.literal_from_str(quoted, literal) && literal.kind == SPLISE_LITERAL;
    }
    if (!made) {
        error = Error::quoting(span, join.text, msg::kNotValidStringLiteral);
        return false;
    }
    put_host(out, literal, span.id);
    count = prefix_len + 2;
    return true;
}

} // namespace splise::attr
