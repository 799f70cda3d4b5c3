#include "attr_value.h"

#include "literal.h"
#include "macro_call.h"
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

// What became of one run of string-like pieces.
enum class Run : uint8_t { Joined, NotRead, Failed };

// Joins the trees of `run` into one string literal carrying `span`, appended to `out`.
// NotRead: the pieces stopped at a `>`, which no value that qualifies holds.
Run join_run(Invocation &host, Trees run, Span span, Records &out, segment::Join &join,
             Error &error) {
    join.segments.clear();
    if (!segment::parse(run, join.segments, join.nested, error)) return Run::Failed;
    if (!run.at_end()) return Run::NotRead;
    if (!segment::splise(join.segments, string_body, nullptr, host, join.text, join.scratch, error))
        return Run::Failed;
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
            return Run::Failed;
        }
        if (is_string_literal(quoted))
            made = host.literal_from_str(quoted, literal) && literal.kind == SPLISE_LITERAL;
    }
    if (!made) {
        error = Error::quoting(span, join.text, msg::kNotValidStringLiteral);
        return Run::Failed;
    }
    put_host(out, literal, span.id);
    return Run::Joined;
}

// The tokens of `::core::concat!(...)` that are the macro's own (the path, the `!`, the
// parentheses, the commas) are located at `at`, the attribute's value, with the call
// site's resolution: the compiler's errors against the call point at the attribute, and
// a path from the macro's own edition finds the crate `core` in every edition, where one
// on a 2015 crate's tokens would not.
void locate_last(Records &out, size_t before) {
    if (out.size() > before) out.back().located = 1;
}

void put_located_punct(Records &out, char32_t ch, Spacing spacing, Span at) {
    size_t before = out.size();
    put_punct(out, ch, spacing, at);
    locate_last(out, before);
}

void put_located_host(Records &out, const splise_token &token, Span at) {
    size_t before = out.size();
    put_host(out, token, at.id);
    locate_last(out, before);
}

bool put_concat_path(Invocation &host, Span span, Records &out, Error &error) {
    Span site{SPLISE_CALL_SITE};
    splise_token core{}, concat{};
    if (!host.ident_new("core", site, core) || !host.ident_new("concat", site, concat)) {
        error = Error::new_(span, msg::kHostRefused);
        return false;
    }
    put_located_punct(out, ':', Spacing::Joint, span);
    put_located_punct(out, ':', Spacing::Alone, span);
    put_located_host(out, core, span);
    put_located_punct(out, ':', Spacing::Joint, span);
    put_located_punct(out, ':', Spacing::Alone, span);
    put_located_host(out, concat, span);
    put_located_punct(out, '!', Spacing::Alone, span);
    return true;
}

// The end of the run of string-like pieces that starts at `at`: the next macro call.
Trees run_end(const Invocation &host, Trees at) {
    bool after_mark = false;
    for (;;) {
        if (at.at_end()) return at;
        Tree tree = at.peek();
        Trees call = at;
        if (!(after_mark && tree.is_ident()) && take_macro_call(host, call, tree)) return at;
        after_mark = is_mark(tree);
        at.skip();
    }
}

// `::core::concat!(p1, p2, ...)` of the pieces of `value`: each macro call as it came,
// each run of string-like pieces joined into one literal carrying `span`.
Run put_concat(Invocation &host, Trees value, Span span, Records &out, segment::Join &join,
               Error &error) {
    size_t header = 0;
    if (!put_concat_path(host, span, out, error)) return Run::Failed;
    if (!open_group(out, header)) {
        error = Error::oom();
        return Run::Failed;
    }
    uint32_t trees = 0; // in the group
    for (Trees it = value; !it.at_end();) {
        if (trees > 0) {
            put_located_punct(out, ',', Spacing::Alone, span);
            ++trees;
        }
        Trees call = it;
        if (take_macro_call(host, call, it.peek())) {
            trees += copy_trees(host, Trees(host, it.table(), it.pos(), call.pos()), out);
            it = call;
            continue;
        }
        // A run other than the first follows a macro call, whose text is not known
        // here: no modifier can convert it.
        if (it.pos() != value.pos() && it.peek_is_punct(':')) {
            Trees name = it;
            Tree colon = name.next();
            if (!name.at_end() && name.peek().is_ident()) {
                error = Error::new2(colon.span, name.peek().span, msg::kModifierAfterMacroCall);
                return Run::Failed;
            }
        }
        Trees end = run_end(host, it);
        Run run =
            join_run(host, Trees(host, it.table(), it.pos(), end.pos()), span, out, join, error);
        if (run != Run::Joined) return run;
        ++trees;
        it = end;
    }
    close_group(out, header, Delimiter::Parenthesis, span, trees);
    out[header].located = 1;
    return Run::Joined;
}

constexpr uint32_t kConcatTrees = 8; // `:` `:` `core` `:` `:` `concat` `!` `(...)`

} // namespace

bool do_splise_name_value_attr(Invocation &host, Trees contents, Span span, uint32_t prefix_len,
                               Records &out, uint32_t &count, segment::Join &join, Error &error,
                               Calls calls) {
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

    // Pieces: macro calls, and the runs of string-like trees between them.
    if (calls == Calls::Unknown) {
        Trees first_end = run_end(host, it);
        calls = first_end.at_end() ? Calls::None : Calls::Some;
        Trees lone = it;
        if (calls == Calls::Some && first_end.pos() == it.pos() &&
            take_macro_call(host, lone, lone.peek()) && lone.at_end())
            return unchanged(); // a lone macro call is a value as it stands
    }
    Run run = calls == Calls::None ? join_run(host, it, span, out, join, error)
                                   : put_concat(host, it, span, out, join, error);
    if (run == Run::NotRead) return unchanged();
    count = prefix_len + 1 + (calls == Calls::None ? 1 : kConcatTrees);
    return run == Run::Joined;
}

} // namespace splise::attr
