/*
 * Flattens the token trees of an operation or a value into a list of segments: text, env! calls,
 * apostrophes, modifiers and, where paths are allowed, separators. Only the shape is judged here;
 * environment reads, case conversion and the building of tokens come later and work from this
 * list. One loop drives the parse, taking trees from the innermost open invisible group and
 * handing `env!` to a helper that advances the same cursor. Results of pushes are ignored on the
 * way, so a list counts as complete only after the final check that both buffers kept everything.
 */
#include "segment.h"

#include "literal.h"
#include "messages.h"

namespace splise::segment {

namespace {

// env!("NAME") after the identifier `env`, with the `!` next in `tokens`.
bool parse_env(const Tree &env, Trees &tokens, Segments &segments, Error &error) {
    // The caller has peeked this `!`, so it is taken unchecked; its span only widens the error
    // below.
    Tree bang = tokens.next();
    if (tokens.at_end()) {
        error = Error::new2(env.span, bang.span, msg::kExpectedParenAfterEnv);
        return false;
    }
    Tree group = tokens.next();
    if (!group.is_group() || group.delimiter != Delimiter::Parenthesis) {
        error = Error::new_(group.span, msg::kExpectedParen);
        return false;
    }

    Trees args = Trees::inside(tokens.host(), group);
    if (args.at_end()) {
        error = Error::new2(env.span, group.span, msg::kExpectedEnvArgument);
        return false;
    }
    Tree literal = args.next();
    Str text = literal.text;
    // Plain and raw strings pass, as `"A"` or `r"A"`; a prefix such as `b` or a suffix is refused.
    if (!literal.is_literal() || !is_str_literal(text)) {
        error = Error::new_(literal.span, msg::kExpectedStringLiteral);
        return false;
    }
    if (!args.at_end()) {
        error = Error::new_(args.peek().span, msg::kUnexpectedTokenInEnv);
        return false;
    }

    Segment s;
    s.kind = Segment::Kind::Env;
    s.lit = LitStr{text, literal.span}; // decoded where the variable is read
    (void)segments.push_back(s);
    return true;
}

// Parsing has gone through: pieces that could not be kept fail it.
bool read_whole(const Segments &segments, const Buffer<Trees> &nested, Error &error) {
    // Both buffers remember a failed push, so one test at the end stands for the checks skipped at
    // each push.
    if (!segments.failed() && !nested.failed()) return true;
    error = Error::oom();
    return false;
}

Segment text(Str value, Span span) {
    Segment s;
    s.lit = LitStr{value, span};
    return s;
}

} // namespace

// On success `tokens` stands at its end or before a top-level `>`, which the caller must take
// itself. `nested` is only working space and is cleared first, while `segments` is appended to.
bool parse(Trees &tokens, Segments &segments, Buffer<Trees> &nested, Error &error, bool paths) {
    // Invisible groups are read in place, one cursor per level of nesting.
    nested.clear();
    for (;;) {
        Trees &it = nested.empty() ? tokens : nested.back();
        if (it.at_end()) {
            if (nested.empty()) return read_whole(segments, nested, error);
            // The outer cursor moved past the group before the push, so reading resumes right
            // after it.
            nested.pop_back();
            continue;
        }
        if (it.peek_is_punct('>')) {
            // A `>` ends the parse only at the outermost level; inside an invisible group it
            // cannot close the operation and is an error.
            if (nested.empty()) return read_whole(segments, nested, error);
            error = Error::new_(it.peek().span, msg::kUnexpectedToken);
            return false;
        }
        Tree tree = it.next();
        switch (tree.kind) {
        case Kind::Group:
            if (tree.delimiter != Delimiter::None) {
                error = Error::new_(tree.span, msg::kUnexpectedToken);
                return false;
            }
            // `it` may dangle after this push; the loop takes the top anew. A cursor
            // that cannot be pushed leaves the group unread, and parsing ends failed.
            (void)nested.push_back(Trees::inside(tokens.host(), tree));
            break;
        case Kind::Ident:
            // Without a `!` next in the same cursor, `env` is ordinary text.
            if (tree.text == "env" && it.peek_is_punct('!')) {
                if (!parse_env(tree, it, segments, error)) return false;
            } else {
                Segment s = text(tree.text, tree.span);
                // The position lets a path segment made of this one identifier be copied as it
                // came, with its span and raw flag.
                if (tree.table == Table::Input) s.tree = tree.begin;
                (void)segments.push_back(s);
            }
            break;
        case Kind::Punct:
            switch (tree.ch) {
            // Accepted at any position here; a path refuses it later.
            case '\'': {
                Segment s;
                s.kind = Segment::Kind::Apostrophe;
                s.span = tree.span;
                (void)segments.push_back(s);
                break;
            }
            case ':': {
                // With `paths`, `a::b` gives text, separator, text, and both colon spans are kept
                // for errors. Otherwise the first colon starts a modifier, and the second fails as
                // its name.
                if (paths && tree.spacing == Spacing::Joint && it.peek_is_punct(':')) {
                    Segment s;
                    s.kind = Segment::Kind::Separator;
                    s.span = tree.span;
                    s.name_span = it.next().span;
                    (void)segments.push_back(s);
                    break;
                }
                // The name must follow in the same cursor: one beyond the end of an invisible
                // group is not looked for.
                if (it.at_end()) {
                    error = Error::new_(tree.span, msg::kExpectedIdentAfterColon);
                    return false;
                }
                Tree name = it.next();
                if (!name.is_ident()) {
                    error = Error::new_(name.span, msg::kExpectedIdentAfterColon);
                    return false;
                }
                Segment s;
                s.kind = Segment::Kind::Modifier;
                s.span = tree.span;
                s.name_span = name.span;
                s.name = name.raw ? Str() : name.text;
                (void)segments.push_back(s);
                break;
            }
            case '_':
                (void)segments.push_back(text("_", tree.span));
                break;
            default:
                error = Error::new_(tree.span, msg::kUnexpectedPunct);
                return false;
            }
            break;
        case Kind::Literal: {
            Segment s = text(tree.text, tree.span);
            // The text keeps its quotes, and the flag tells later steps to check and cut it: in an
            // operation `"x-1"` contributes `x_1`.
            s.literal = true;
            (void)segments.push_back(s);
            break;
        }
        }
    }
}

} // namespace splise::segment
