#include "attr.h"

#include "literal.h"
#include "messages.h"
#include "unicode.h"

namespace splise::attr {

namespace {

// ---- Literal text as the body of a string literal ----

// `text` without its last character (all the bytes of its UTF-8 form).
Str drop_last_char(Str text) {
    if (text.empty()) return text;
    size_t i = text.size() - 1;
    while (i > 0 && unicode::is_continuation_byte(text[i]))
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
