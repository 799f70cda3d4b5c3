/*
 * Turns the tokens inside one operation into a single string in two passes. `parse` reads a token
 * cursor into a flat list of segments and checks their shape, and `splise` then runs through that
 * list with a stack of text pieces. Text and environment values push a piece, a modifier replaces
 * the newest piece, and the pieces are joined at the end. The environment is consulted only in the
 * second pass, through the host. Either pass stops at its first error and returns it with the span
 * of the tokens at fault.
 */
#include "segment.h"

#include <utility>

#include "messages.h"
#include "unicode.h"

namespace splise_legacy::segment {

namespace {

// env!("NAME") after the identifier `env`, with the `!` next in `tokens`.
Result<Segment> parse_env(const TokenTree &env, TokenStream::Iter &tokens) {
    // The dereference relies on the caller having peeked the `!` on this same cursor; at the end
    // of the stream `next` would give an empty optional.
    TokenTree bang = *tokens.next();
    std::optional<TokenTree> group = tokens.next();
    if (!group) return Error::new2(env.span(), bang.span(), msg::kExpectedParenAfterEnv);
    if (!group->is_group() || group->delimiter() != Delimiter::Parenthesis)
        return Error::new_(group->span(), msg::kExpectedParen);

    TokenStream::Iter args = group->stream().iter();
    std::optional<TokenTree> literal = args.next();
    if (!literal) return Error::new2(env.span(), group->span(), msg::kExpectedEnvArgument);
    if (!literal->is_literal()) return Error::new_(literal->span(), msg::kExpectedStringLiteral);
    std::string_view text = literal->text();
    // Prefixed forms such as `b"A"` or `r"A"` fail on the first character. The size test rejects a
    // lone quote, which is both front and back, and keeps `size() - 2` below from wrapping.
    if (text.empty() || text.front() != '"' || text.back() != '"' || text.size() < 2)
        return Error::new_(literal->span(), msg::kExpectedStringLiteral);
    if (std::optional<TokenTree> extra = args.next())
        return Error::new_(extra->span(), msg::kUnexpectedTokenInEnv);

    Segment s;
    s.kind = Segment::Kind::Env;
    s.lit = LitStr{std::string(text.substr(1, text.size() - 2)), literal->span()};
    return s;
}

} // namespace

// Stops at the end of `tokens` or in front of a top-level `>`, which is left unread for the
// caller.
Result<Segments> parse(TokenStream::Iter &tokens) {
    Segments segments;
    // Invisible groups are read in place, one cursor per level of nesting.
    std::vector<TokenStream::Iter> inner;
    for (;;) {
        // Bound afresh on each turn, because pushing to or popping from `inner` can invalidate a
        // reference into it.
        TokenStream::Iter &it = inner.empty() ? tokens : inner.back();
        if (it.at_end()) {
            if (inner.empty()) return segments;
            inner.pop_back();
            continue;
        }
        // Inside an invisible group a `>` cannot close the operation, so there it is an error.
        if (it.peek_is_punct('>')) {
            if (inner.empty()) return segments;
            return Error::new_(it.peek()->span(), msg::kUnexpectedToken);
        }
        TokenTree tree = *it.next();
        switch (tree.kind()) {
        case Kind::Group:
            if (tree.delimiter() != Delimiter::None)
                return Error::new_(tree.span(), msg::kUnexpectedToken);
            inner.push_back(tree.stream().iter());
            break;
        case Kind::Ident: {
            // Without a `!` next on the same cursor, `env` is an ordinary piece of text.
            if (tree.text() == "env" && it.peek_is_punct('!')) {
                Result<Segment> env = parse_env(tree, it);
                if (!env.ok()) return env.error();
                segments.push_back(std::move(env.value()));
            } else {
                segments.push_back(Segment::text(std::string(tree.text()), tree.span()));
            }
            break;
        }
        case Kind::Punct:
            switch (tree.as_char()) {
            case '\'': {
                Segment s;
                s.kind = Segment::Kind::Apostrophe;
                s.span = tree.span();
                segments.push_back(std::move(s));
                break;
            }
            case ':': {
                // The name must come from the same cursor as the colon, so a colon that ends an
                // invisible group fails even if an identifier follows the group. Which names are
                // supported is decided later, in `splise`.
                std::optional<TokenTree> name = it.next();
                if (!name) return Error::new_(tree.span(), msg::kExpectedIdentAfterColon);
                if (!name->is_ident())
                    return Error::new_(name->span(), msg::kExpectedIdentAfterColon);
                Segment s;
                s.kind = Segment::Kind::Modifier;
                s.span = tree.span();
                s.ident = std::move(*name);
                segments.push_back(std::move(s));
                break;
            }
            case '_':
                segments.push_back(Segment::text("_", tree.span()));
                break;
            default:
                return Error::new_(tree.span(), msg::kUnexpectedPunct);
            }
            break;
        case Kind::Literal:
            segments.push_back(Segment::text(std::string(tree.text()), tree.span()));
            break;
        }
    }
}

namespace {

// Starting `previous` at `_` avoids a leading underscore. Each uppercase character counts as a
// word start: `fooBar` gives `foo_bar`, but `HTTPServer` gives `h_t_t_p_server`.
std::string snake(std::string_view piece) {
    std::string out;
    char32_t previous = '_';
    for (char32_t c : unicode::decode(piece)) {
        if (unicode::is_uppercase(c) && previous != '_') out += '_';
        unicode::append_utf8(c, out);
        previous = c;
    }
    return unicode::to_lower(out);
}

// `previous` holds the input character, not the converted one, so a run of capitals is lowered
// after its first letter: `FOO_BAR` and `foo_bar` both give `FooBar`, while `XMLHttp` gives
// `Xmlhttp`.
std::string camel(std::string_view piece) {
    std::string out;
    char32_t previous = '_';
    for (char32_t c : unicode::decode(piece)) {
        if (c == '_') {
            // dropped
        } else if (previous == '_') {
            unicode::append_upper(c, out);
        } else if (unicode::is_uppercase(previous)) {
            unicode::append_lower(c, out);
        } else {
            unicode::append_utf8(c, out);
        }
        previous = c;
    }
    return out;
}

// An empty name, or one with `=` or NUL, names no variable; the platform lookup
// would match such a name up to its first `=` and read another variable.
bool names_a_variable(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

// A modifier affects only the piece just before it: `foo`, `Bar`, `lower` gives `foobar`.
// Modifiers chain, since each puts its result back on the stack.
Result<std::string> splise(const Segments &segments, const Host &host) {
    std::vector<std::string> pieces;
    bool lifetime = false;
    for (const Segment &s : segments) {
        switch (s.kind) {
        case Segment::Kind::Text:
            pieces.push_back(s.lit.value);
            break;
        case Segment::Kind::Apostrophe:
            // The apostrophe adds no piece, so a modifier straight after a leading one still finds
            // nothing to work on and fails.
            if (lifetime) return Error::new_(s.span, msg::kUnexpectedLifetime);
            lifetime = true;
            break;
        case Segment::Kind::Env: {
            std::optional<std::string_view> value;
            // A name that fails the test never reaches the host and is reported like an unset
            // variable.
            if (names_a_variable(s.lit.value)) value = host.env_var(s.lit.value);
            if (!value)
                return Error::new_(s.lit.span,
                                   msg::kNoSuchEnvVar + unicode::debug_quote(s.lit.value));
            std::string piece(*value);
            // A hyphen cannot be part of an identifier, so `my-app` becomes `my_app`.
            for (char &c : piece)
                if (c == '-') c = '_';
            pieces.push_back(std::move(piece));
            break;
        }
        case Segment::Kind::Modifier: {
            if (pieces.empty())
                return Error::new2(s.span, s.ident.span(), msg::kUnexpectedModifier);
            std::string piece = std::move(pieces.back());
            pieces.pop_back();
            // A raw identifier maps to the empty name, so `r#lower` ends up as an unsupported
            // modifier.
            std::string_view name = s.ident.is_raw() ? std::string_view() : s.ident.text();
            if (name == "lower")
                pieces.push_back(unicode::to_lower(piece));
            else if (name == "upper")
                pieces.push_back(unicode::to_upper(piece));
            else if (name == "snake")
                pieces.push_back(snake(piece));
            else if (name == "camel")
                pieces.push_back(camel(piece));
            else
                return Error::new2(s.span, s.ident.span(), msg::kUnsupportedModifier);
            break;
        }
        }
    }
    // The quote goes in front wherever the apostrophe stood among the segments.
    std::string text = lifetime ? "'" : "";
    for (const std::string &piece : pieces)
        text += piece;
    return text;
}

} // namespace splise_legacy::segment
