/*
 * Rewrites a token tree by joining the pieces of `[< ... >]` brackets and of attribute values. The
 * entry point has Scan mark where a rewrite could start and stops early when nothing is marked.
 * Otherwise expand walks the groups, takes operations through parse_bracket_as_segments,
 * segment::splise and splised_to_tokens, and hands finished attribute brackets to
 * attr::expand_attr. Changed flags travel from inner levels to outer ones, so a walk that changed
 * nothing is reported as unchanged. The resulting records belong to an Output that lives until
 * splise_legacy_free.
 */
#include "expand.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "attr.h"
#include "messages.h"
#include "unicode.h"

namespace splise_legacy {

// ---- The walk ----

namespace {

bool is_punct(const splise_record &r, uint32_t ch) { return r.kind == SPLISE_PUNCT && r.ch == ch; }

} // namespace

// The walk rewrites only at an operation (a Bracket group opening with `<`), an
// invisible group, or an `=` inside an attribute's bracket; one pass counts those.
Scan::Scan(const splise_input &input) : input_(input), before_(input.count + 1, 0) {
    // Records stand in preorder, with `size` counting those inside a group: a group at 4 of size 3
    // holds records 5 to 7.
    const splise_record *r = input.records;
    size_t attr_end = 0; // the last record inside the attribute brackets seen so far
    for (size_t i = 0; i < input.count; ++i) {
        bool starts = false;
        if (attr_end > 0 && i <= attr_end && is_punct(r[i], '=')) starts = true;
        if (r[i].kind == SPLISE_GROUP) {
            if (r[i].delimiter == SPLISE_NONE) starts = true;
            if (r[i].delimiter == SPLISE_BRACKET) {
                if (r[i].size > 0 && is_punct(r[i + 1], '<')) starts = true;
                // A `!` counts even without a `#` before it, so `m![a = b]` is marked too. A
                // needless mark costs only a walk, while a missing one would skip a rewrite.
                if (i > 0 && (is_punct(r[i - 1], '#') || is_punct(r[i - 1], '!')))
                    attr_end = std::max(attr_end, i + r[i].size);
            }
        }
        // Running total: `before_[k]` is the number of starts among records 0 to k - 1.
        before_[i + 1] = before_[i] + (starts ? 1 : 0);
    }
}

// Subtracting two totals counts the starts in the contents alone, 0 for an empty group. The
// group's own mark is left out because expand tests the group itself before it asks here.
bool Scan::inside(uint32_t group) const {
    size_t end = group + 1 + input_.records[group].size;
    return before_[end] - before_[group + 1] > 0;
}

namespace {

// One level of the walk: the trees of one group's contents.
struct Level {
    Level(TokenStream::Iter input, bool unwrap, TokenTree group, bool attr)
        : input(std::move(input)), unwrap(unwrap), group(std::move(group)), attr(attr) {}
    TokenStream::Iter input;
    bool unwrap;
    TokenTree group; // the group whose contents this level walks (unused at the root)
    bool attr = false;
    TokenStream output;
    Lookbehind lookbehind = Lookbehind::Other;
    std::optional<TokenTree> pending;
    bool modified = false;
};

// The first `:` must be Joint, and the second completes `::` whatever its own spacing. A `!`
// matters only right after `#`, which tells `#!` apart from the `!` of a macro call.
Lookbehind after_punct(Lookbehind now, const TokenTree &punct) {
    switch (punct.as_char()) {
    case '#':
        return Lookbehind::AfterPound;
    case '!':
        return now == Lookbehind::AfterPound ? Lookbehind::AfterPoundBang : Lookbehind::Other;
    case ':':
        if (now == Lookbehind::AfterJointColon) return Lookbehind::AfterDoubleColon;
        return punct.spacing() == Spacing::Joint ? Lookbehind::AfterJointColon : Lookbehind::Other;
    default:
        return Lookbehind::Other;
    }
}

// A walked group goes into its parent: whole, or dissolved when it is an
// invisible group after `::`, or pending when a `::` may still follow it.
void append_group(Level &parent, const TokenTree &input_group, TokenStream contents, bool changed) {
    // With `changed` false, `contents` is ignored and the input group is kept, so expand can pass
    // an empty stream for a group it skips.
    TokenTree group = input_group;
    if (changed) {
        group = TokenTree::group(input_group.delimiter(), std::move(contents));
        group.set_span(input_group.span());
        parent.modified = true;
    }
    if (group.delimiter() != Delimiter::None) {
        parent.output.push(std::move(group));
    } else if (parent.lookbehind == Lookbehind::AfterDoubleColon) {
        parent.output.extend(group.stream());
        parent.modified = true;
    } else {
        // The slot is free here, because expand empties it whenever it reads the next tree of the
        // level.
        parent.pending = std::move(group);
    }
    // Reset only after the test above: the parent keeps its state from before the group while the
    // group is being walked.
    parent.lookbehind = Lookbehind::Other;
}

Result<TokenStream> splise_operation(const TokenTree &group, const Host &host) {
    Result<segment::Segments> segments = parse_bracket_as_segments(group.stream(), group.span());
    if (!segments.ok()) return segments.error();
    Result<std::string> text = segment::splise(segments.value(), host);
    if (!text.ok()) return text.error();
    return splised_to_tokens(std::move(text.value()), group.span(), host);
}

} // namespace

// `modified` is set on a change but never cleared, and the first error ends the walk. Without a
// `scan`, groups that need no rewrite are walked as well.
Result<TokenStream> expand(const TokenStream &input, bool &modified, bool unwrap_interpolations,
                           const Host &host, const Scan *scan) {
    // Levels live on an explicit stack, so nesting depth costs heap, not machine stack.
    std::vector<Level> stack;
    stack.emplace_back(input.iter(), unwrap_interpolations, TokenTree(), false);
    for (;;) {
        Level &level = stack.back();
        std::optional<TokenTree> tree = level.input.next();

        // Settled before the end check below, so a group that comes last in its level is not lost.
        // Followed by `::b`, an invisible group holding `a` dissolves and leaves `a::b`.
        if (level.pending) {
            TokenTree pending = std::move(*level.pending);
            level.pending.reset();
            if (tree && tree->is_punct(':') && tree->spacing() == Spacing::Joint &&
                level.input.peek_is_punct(':')) {
                level.output.extend(pending.stream());
                level.modified = true;
            } else {
                level.output.push(std::move(pending));
            }
        }

        if (!tree) {
            if (stack.size() == 1) {
                if (level.modified) modified = true;
                return std::move(level.output);
            }
            Level done = std::move(stack.back());
            stack.pop_back();
            TokenStream contents = std::move(done.output);
            bool changed = done.modified;
            // expand_attr sees contents already walked, so an operation inside the attribute has
            // become plain tokens by now. It can only set `changed`, which keeps a change made
            // deeper down.
            if (done.attr) {
                Result<TokenStream> attr =
                    attr::expand_attr(std::move(contents), done.group.span(), changed, host);
                if (!attr.ok()) return attr.error();
                contents = std::move(attr.value());
            }
            append_group(stack.back(), done.group, std::move(contents), changed);
            continue;
        }

        switch (tree->kind()) {
        case Kind::Ident:
        case Kind::Literal:
            level.lookbehind = Lookbehind::Other;
            level.output.push(std::move(*tree));
            break;
        case Kind::Punct:
            level.lookbehind = after_punct(level.lookbehind, *tree);
            level.output.push(std::move(*tree));
            break;
        case Kind::Group: {
            Delimiter delimiter = tree->delimiter();
            // Tested before the attribute case, so `#[<a b>]` counts as an operation. Its contents
            // are not walked but go to the segment parser as they came.
            if (delimiter == Delimiter::Bracket && is_splise_operation(tree->stream())) {
                Result<TokenStream> tokens = splise_operation(*tree, host);
                if (!tokens.ok()) return tokens.error();
                level.output.extend(tokens.value());
                level.modified = true;
                level.lookbehind = Lookbehind::Other;
            } else if (level.unwrap && delimiter == Delimiter::None &&
                       is_single_interpolation_group(tree->stream())) {
                level.output.extend(tree->stream());
                level.modified = true;
                level.lookbehind = Lookbehind::Other;
            } else if (scan && tree->input_index() != TokenTree::kNone &&
                       !scan->inside(tree->input_index())) {
                // Nothing inside can change: the group goes on as it came, unwalked.
                append_group(level, *tree, TokenStream(), false);
            } else {
                bool attr = delimiter == Delimiter::Bracket &&
                            (level.lookbehind == Lookbehind::AfterPound ||
                             level.lookbehind == Lookbehind::AfterPoundBang);
                // Nested groups inherit this, so this walk dissolves invisible groups inside an
                // attribute only next to a `::`.
                bool unwrap = attr ? false : level.unwrap;
                TokenStream::Iter inner = tree->stream().iter();
                // `level` dangles after this push; the loop takes stack.back() anew.
                stack.emplace_back(std::move(inner), unwrap, std::move(*tree), attr);
            }
            break;
        }
        }
    }
}

// ---- Operation detection ----

bool is_splise_operation(const TokenStream &contents) {
    // The first `>` at this level decides: it must come last, with something before it. So `<a b>`
    // passes, while `<>` and `<a> b` do not.
    TokenStream::Iter it = contents.iter();
    if (!it.peek_is_punct('<')) return false;
    it.skip();
    bool between = false;
    while (!it.at_end()) {
        bool close = it.peek_is_punct('>');
        it.skip();
        if (close) return between && it.at_end();
        between = true;
    }
    return false;
}

namespace {

enum class State : uint8_t {
    Start,
    AfterIdent,
    AfterLiteral,
    AfterQuote,
    AfterLifetime,
    AfterFirstColon,
    AfterSecondColon
};

} // namespace

// Accepts one literal, a lifetime such as `'a`, or a path such as `a::b`. Empty contents, a
// leading or trailing `::` and a minus sign before a number are refused.
bool is_single_interpolation_group(const TokenStream &contents) {
    State state = State::Start;
    TokenStream::Iter it = contents.iter();
    while (std::optional<TokenTree> tree = it.next()) {
        const TokenTree &t = *tree;
        if ((state == State::Start || state == State::AfterSecondColon) && t.is_ident()) {
            state = State::AfterIdent;
        } else if (state == State::Start && t.is_punct('\'')) {
            state = State::AfterQuote;
        } else if (state == State::Start && t.is_literal()) {
            state = State::AfterLiteral;
        } else if (state == State::AfterIdent && t.is_punct(':') && t.spacing() == Spacing::Joint) {
            state = State::AfterFirstColon;
        } else if (state == State::AfterQuote && t.is_ident()) {
            state = State::AfterLifetime;
        } else if (state == State::AfterFirstColon && t.is_punct(':') &&
                   t.spacing() == Spacing::Alone) {
            state = State::AfterSecondColon;
        } else {
            return false;
        }
    }
    return state == State::AfterIdent || state == State::AfterLiteral ||
           state == State::AfterLifetime;
}

// ---- Bracket parsing ----

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Reads an unsigned 32-bit base-16 number, with an optional leading `+`.
std::optional<uint32_t> read_hex(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // Wider than the result, so multiplying a value of at most 0xFFFFFFFF by 16 and adding 15
    // cannot overflow before the range check.
    uint64_t value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The text that one literal piece contributes, or nullopt when it is refused.
std::optional<std::string> rewrite_literal(std::string_view v) {
    if (starts_with(v, "'\\u{")) {
        std::optional<uint32_t> cp;
        if (v.size() >= 6) cp = read_hex(v.substr(4, v.size() - 6));
        if (cp && *cp <= 0x10FFFF && (*cp < 0xD800 || *cp > 0xDFFF)) {
            std::string out;
            unicode::append_utf8(static_cast<char32_t>(*cp), out);
            return out;
        }
    }
    if (v.find_first_of("#\\.+") != std::string_view::npos) return std::nullopt;
    if (starts_with(v, "b'") || starts_with(v, "b\"") || starts_with(v, "br\""))
        return std::nullopt;
    // Identifiers and numbers stay whole. Quotes are cut off by position: `r"ab"` of 5 bytes keeps
    // 2 from offset 2, and `"ab"` of 4 keeps 2 from offset 1.
    std::string_view cut = v;
    if (starts_with(v, "r\""))
        cut = v.substr(2, v.size() - 3);
    else if (starts_with(v, "\"") || starts_with(v, "'"))
        cut = v.substr(1, v.size() - 2);
    // A suffix whose last character is multi-byte would be cut in two.
    if (cut.size() != v.size() && is_continuation_byte(v.back())) return std::nullopt;
    std::string out(cut);
    for (char &c : out)
        if (c == '-') c = '_';
    return out;
}

} // namespace

Result<segment::Segments> parse_bracket_as_segments(const TokenStream &stream, Span span) {
    TokenStream::Iter it = stream.iter();
    std::optional<TokenTree> first = it.next();
    if (!first) return Error::new_(span, msg::kExpectedOperation);
    if (!first->is_punct('<')) return Error::new_(first->span(), msg::kExpectedOpen);

    Result<segment::Segments> parsed = segment::parse(it);
    if (!parsed.ok()) return parsed.error();

    std::optional<TokenTree> close = it.next();
    if (!close) return Error::new_(span, msg::kExpectedOperation);
    if (!close->is_punct('>')) return Error::new_(close->span(), msg::kExpectedClose);
    if (std::optional<TokenTree> extra = it.next())
        return Error::new_(extra->span(), msg::kUnexpectedInput);

    segment::Segments &segments = parsed.value();
    // Attribute values treat these same pieces differently: attr::string_body keeps escapes that
    // rewrite_literal refuses.
    for (segment::Segment &s : segments) {
        if (s.kind != segment::Segment::Kind::Text) continue;
        std::optional<std::string> text = rewrite_literal(s.lit.value);
        if (!text) return Error::new_(s.lit.span, msg::kUnsupportedLiteral);
        s.lit.value = std::move(*text);
    }
    return std::move(segments);
}

// ---- Token construction ----

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::string quoted_message(std::string_view text, const char *tail) {
    return "`" + unicode::debug_quote(text) + tail;
}

} // namespace

// The first byte picks the form: `1u8` becomes a literal, `'a` a quote and a name, and the rest,
// empty text included, goes to the host as an identifier.
Result<TokenStream> splised_to_tokens(std::string text, Span span, const Host &host) {
    TokenStream out;
    if (!text.empty() && is_digit(static_cast<unsigned char>(text[0]))) {
        std::optional<TokenTree> literal;
        if (is_numeric_literal(text)) literal = host.literal_from_str(text);
        if (!literal) return Error::new_(span, quoted_message(text, msg::kNotValidLiteral));
        out.push(std::move(*literal));
        return out;
    }
    if (!text.empty() && text[0] == '\'') {
        // Joint spacing ties the quote to the name after it, which is how a lifetime is spelled in
        // tokens.
        TokenTree quote = TokenTree::punct('\'', Spacing::Joint);
        quote.set_span(span);
        out.push(std::move(quote));
        text.erase(0, 1);
    }
    std::optional<TokenTree> ident = host.ident_new(text, span);
    if (!ident) return Error::new_(span, quoted_message(text, msg::kNotValidIdent));
    out.push(std::move(*ident));
    return out;
}

} // namespace splise

// ---- The entry point ----

namespace {

struct Output {
    std::vector<splise_out> records;
};

// Only the pointer is stored, so `message` must outlive the result. The other fields stay zero,
// which leaves nothing to free.
splise_result failed(const char *message) {
    splise_result r{};
    r.outcome = SPLISE_FAILED;
    r.message = message;
    r.message_len = std::char_traits<char>::length(message);
    return r;
}

} // namespace

extern "C" splise_result splise_legacy_expand(const splise_input *input, const splise_host *calls) {
    using namespace splise_legacy;
    // Exceptions must not leave a function with a C interface, so they become a failed result.
    try {
        splise_result r{};
        Scan scan(*input);
        if (!scan.any()) {
            r.outcome = SPLISE_UNCHANGED;
            return r;
        }
        Host host(*input, *calls);
        bool modified = false;
        Result<TokenStream> walked = expand(host.input_stream(), modified, true, host, &scan);
        if (walked.ok() && !modified) {
            r.outcome = SPLISE_UNCHANGED;
            return r;
        }
        // Held by a unique_ptr until the end, so a throw from emit or to_compile_error frees it.
        auto out = std::make_unique<Output>();
        if (walked.ok()) {
            r.outcome = SPLISE_REWRITTEN;
            emit(walked.value(), out->records);
        } else {
            r.outcome = SPLISE_ERROR;
            emit(to_compile_error(walked.error(), host), out->records);
        }
        // Taken after emit has finished, since a growing vector moves its records.
        r.records = out->records.data();
        r.count = out->records.size();
        r.owner = out.release(); // given back to splise_free
        return r;
    } catch (const std::bad_alloc &) {
        return failed(msg::kOutOfMemory);
    } catch (const HostRefused &) {
        return failed(msg::kHostRefused);
    } catch (...) {
        return failed(msg::kInternalError);
    }
}

extern "C" void splise_legacy_free(splise_result *result) {
    if (!result) return;
    // Deleting a null owner does nothing, so unchanged and failed results are accepted too.
    // Clearing the fields makes a second call on the same result do nothing.
    std::unique_ptr<Output> owned(static_cast<Output *>(result->owner));
    result->owner = nullptr;
    result->records = nullptr;
    result->count = 0;
}
