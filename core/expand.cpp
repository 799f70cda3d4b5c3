#include "expand.h"

#include "attr.h"
#include "messages.h"
#include "unicode.h"

namespace splise {

namespace {

bool is_punct(const splise_record &r, uint32_t ch) { return r.kind == SPLISE_PUNCT && r.ch == ch; }

uint32_t end_of(const splise_record *records, uint32_t group) {
    return group + 1 + records[group].size;
}

} // namespace

// ---- The scan ----

// The walk rewrites only at an operation (a Bracket group opening with `<`), an
// invisible group, or an `=` inside an attribute's bracket; one pass counts those.
// A small input is walked whole: counting would cost about as much as walking it.
#ifndef SPLISE_WALK_WHOLE_MAX
#define SPLISE_WALK_WHOLE_MAX 1024 // records; the fuzz build lowers it to reach the scan
#endif
Scan::Scan(const splise_input &input, Buffer<uint32_t> &before, bool everywhere)
    : input_(input), before_(before) {
    constexpr size_t kSmall = SPLISE_WALK_WHOLE_MAX;
    if (everywhere || input.count <= kSmall) {
        any_ = all_ = input.count > 0;
        return;
    }
    if (!before_.resize(input.count + 1)) return; // the entry reports the failed buffer
    before_[0] = 0;
    const splise_record *r = input.records;
    size_t attr_end = 0; // the last record inside the attribute brackets seen so far
    for (size_t i = 0; i < input.count; ++i) {
        bool starts = false;
        if (attr_end > 0 && i <= attr_end && is_punct(r[i], '=')) starts = true;
        if (r[i].kind == SPLISE_GROUP) {
            if (r[i].delimiter == SPLISE_NONE) starts = true;
            if (r[i].delimiter == SPLISE_BRACKET) {
                if (r[i].size > 0 && is_punct(r[i + 1], '<')) starts = true;
                if (i > 0 && (is_punct(r[i - 1], '#') || is_punct(r[i - 1], '!'))) {
                    size_t end = i + r[i].size;
                    if (end > attr_end) attr_end = end;
                }
            }
        }
        before_[i + 1] = before_[i] + (starts ? 1 : 0);
    }
    any_ = before_[input.count] > 0;
}

// ---- The walk ----

void Workspace::reset() {
    // A failure ended its own call; the next starts clean.
    out.restart();
    attr_out.restart();
    made.restart();
    scan.restart();
    frames.restart();
    join.segments.restart();
    join.nested.restart();
    join.text.restart();
    join.scratch.restart();
}

#ifndef SPLISE_KEEP_MAX
#define SPLISE_KEEP_MAX (size_t{1} << 16) // elements; the fuzz build lowers it to let go often
#endif
void Workspace::clear() {
    // A huge invocation's buffers are let go rather than kept for the next one.
    constexpr size_t kKeep = SPLISE_KEEP_MAX;
    if (out.capacity() > kKeep) out.release();
    if (attr_out.capacity() > kKeep) attr_out.release();
    if (made.capacity() > kKeep) made.release();
    if (scan.capacity() > kKeep) scan.release();
    if (frames.capacity() > kKeep) frames.release();
    if (join.text.capacity() > kKeep) join.text.release();
    if (join.scratch.capacity() > kKeep) join.scratch.release();
    if (join.segments.capacity() > kKeep) join.segments.release();
    if (join.nested.capacity() > kKeep) join.nested.release();
    reset();
}

namespace {

constexpr uint32_t kRoot = 0xFFFFFFFFu;
constexpr size_t kNoHeader = ~size_t{0};

Lookbehind after_punct(Lookbehind now, const splise_record &punct) {
    switch (punct.ch) {
    case '#':
        return Lookbehind::AfterPound;
    case '!':
        return now == Lookbehind::AfterPound ? Lookbehind::AfterPoundBang : Lookbehind::Other;
    case ':':
        if (now == Lookbehind::AfterJointColon) return Lookbehind::AfterDoubleColon;
        return punct.spacing == SPLISE_JOINT ? Lookbehind::AfterJointColon : Lookbehind::Other;
    default:
        return Lookbehind::Other;
    }
}

// Whether the invisible group at input record `group` goes into its parent as its
// contents: it follows a `::`, or a `::` follows it.
bool dissolves(const Host &host, const WalkFrame &level, uint32_t group) {
    if (level.lookbehind == Lookbehind::AfterDoubleColon) return true;
    uint32_t next = group + 1 + host.record(group).size;
    if (next + 1 >= level.end) return false;
    const splise_record &colon = host.record(next);
    return is_punct(colon, ':') && colon.spacing == SPLISE_JOINT &&
           is_punct(host.record(next + 1), ':');
}

// The contents of an input group, each tree as it came; returns how many.
uint32_t put_contents(const Host &host, uint32_t group) {
    Records &out = host.out();
    uint32_t n = 0;
    uint32_t end = group + 1 + host.record(group).size;
    for (uint32_t pos = group + 1; pos < end; ++n) {
        put_input(out, pos);
        const splise_record &r = host.record(pos);
        pos += 1 + (r.kind == SPLISE_GROUP ? r.size : 0);
    }
    return n;
}

uint32_t splise_operation(const Host &host, uint32_t group, segment::Join &join, Error &error) {
    Span span{host.record(group).span};
    Trees stream(host, Table::Input, group + 1, group + 1 + host.record(group).size);
    join.segments.clear();
    if (!parse_bracket_as_segments(stream, span, join.segments, join.nested, error)) return 0;
    bool raw = false;
    if (!segment::splise(join.segments, operation_piece, &raw, host, join.text, join.scratch,
                         error))
        return 0;
    return splised_to_tokens(join.text, span, raw, host, error);
}

// A walked group goes into its parent: as it came when nothing inside changed, as a
// new group when something did, or as its contents when it dissolves.
bool close_level(const Host &host, Workspace &work, Error &error) {
    Records &out = host.out();
    WalkFrame done = work.frames.back();
    work.frames.pop_back();
    WalkFrame &parent = work.frames.back();
    const splise_record &group = host.record(done.group);
    Span span{group.span};

    bool changed = done.modified;
    if (done.attr) {
        bool rewritten = false;
        uint32_t count = 0;
        Trees contents(host, Table::Output, static_cast<uint32_t>(done.header + 1),
                       static_cast<uint32_t>(out.size()));
        if (!attr::expand_attr(host, contents, span, rewritten, work.attr_out, count, work.join,
                               error))
            return false;
        if (rewritten) {
            (void)out.resize(done.header + 1);
            (void)out.append(work.attr_out.data(), work.attr_out.size());
            done.count = count;
            changed = true;
        }
    }

    if (done.dissolve) {
        parent.count += done.count;
        parent.modified = true;
    } else if (!changed) {
        (void)out.resize(done.header);
        put_input(out, done.group);
        ++parent.count;
    } else {
        close_group(out, done.header, static_cast<Delimiter>(group.delimiter), span, done.count);
        ++parent.count;
        parent.modified = true;
    }
    return true;
}

} // namespace

bool expand(const Host &host, const Scan &scan, Workspace &work, bool &modified, Error &error) {
    Records &out = host.out();
    // Levels live on an explicit stack, so nesting depth costs heap, not machine stack.
    Buffer<WalkFrame> &stack = work.frames;
    stack.clear();
    if (!stack.push_back(WalkFrame{0, host.input_count(), kRoot, kNoHeader, 0, Lookbehind::Other,
                                   true, false, false, false}))
        return false;
    for (;;) {
        WalkFrame &level = stack.back();
        if (level.next >= level.end) {
            if (stack.size() == 1) {
                modified = level.modified;
                return true;
            }
            if (!close_level(host, work, error)) return false;
            continue;
        }

        uint32_t i = level.next;
        const splise_record &r = host.record(i);
        if (r.kind != SPLISE_GROUP) {
            level.next = i + 1;
            level.lookbehind =
                r.kind == SPLISE_PUNCT ? after_punct(level.lookbehind, r) : Lookbehind::Other;
            put_input(out, i);
            ++level.count;
            continue;
        }

        level.next = i + 1 + r.size;
        if (r.delimiter == SPLISE_BRACKET && is_splise_operation(host, i)) {
            uint32_t trees = splise_operation(host, i, work.join, error);
            if (trees == 0) return false;
            level.count += trees;
            level.modified = true;
        } else if (level.unwrap && r.delimiter == SPLISE_NONE &&
                   is_single_interpolation_group(host, i)) {
            level.count += put_contents(host, i);
            level.modified = true;
        } else if (!scan.inside(i)) {
            // Nothing inside can change: the group goes on as it came, unwalked.
            if (r.delimiter == SPLISE_NONE && dissolves(host, level, i)) {
                level.count += put_contents(host, i);
                level.modified = true;
            } else {
                put_input(out, i);
                ++level.count;
            }
        } else {
            bool attr =
                r.delimiter == SPLISE_BRACKET && (level.lookbehind == Lookbehind::AfterPound ||
                                                  level.lookbehind == Lookbehind::AfterPoundBang);
            bool unwrap = attr ? false : level.unwrap;
            bool dissolve = r.delimiter == SPLISE_NONE && dissolves(host, level, i);
            size_t header = kNoHeader;
            // The header is filled in when the group closes.
            if (!dissolve && !open_group(out, header)) return false;
            level.lookbehind = Lookbehind::Other;
            // `level` dangles after this push; the loop takes stack.back() anew.
            if (!stack.push_back(WalkFrame{i + 1, i + 1 + r.size, i, header, 0, Lookbehind::Other,
                                           unwrap, attr, dissolve, false}))
                return false;
            continue;
        }
        level.lookbehind = Lookbehind::Other;
    }
}

// ---- Operation detection ----

bool is_splise_operation(const Host &host, uint32_t group) {
    const splise_record *r = &host.record(0);
    uint32_t pos = group + 1, end = end_of(r, group);
    if (pos >= end || !is_punct(r[pos], '<')) return false;
    ++pos;
    bool between = false;
    while (pos < end) {
        bool close = is_punct(r[pos], '>');
        pos += 1 + (r[pos].kind == SPLISE_GROUP ? r[pos].size : 0);
        if (close) return between && pos == end;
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

bool is_single_interpolation_group(const Host &host, uint32_t group) {
    const splise_record *r = &host.record(0);
    State state = State::Start;
    for (uint32_t pos = group + 1, end = end_of(r, group); pos < end;) {
        const splise_record &t = r[pos];
        pos += 1 + (t.kind == SPLISE_GROUP ? t.size : 0);
        if ((state == State::Start || state == State::AfterSecondColon) && t.kind == SPLISE_IDENT) {
            state = State::AfterIdent;
        } else if (state == State::Start && is_punct(t, '\'')) {
            state = State::AfterQuote;
        } else if (state == State::Start && t.kind == SPLISE_LITERAL) {
            state = State::AfterLiteral;
        } else if (state == State::AfterIdent && is_punct(t, ':') && t.spacing == SPLISE_JOINT) {
            state = State::AfterFirstColon;
        } else if (state == State::AfterQuote && t.kind == SPLISE_IDENT) {
            state = State::AfterLifetime;
        } else if (state == State::AfterFirstColon && is_punct(t, ':') &&
                   t.spacing == SPLISE_ALONE) {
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

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Reads an unsigned 32-bit base-16 number, with an optional leading `+`.
bool read_hex(Str s, uint32_t &out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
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
            return false;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Whether a literal piece is taken; when `out` is given, appends what it contributes.
bool rewrite_literal(Str v, Text *out) {
    const size_t n = v.size();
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
    if (at(0) == 'r' && at(1) == '"')
        cut = v.substr(2, n - 3);
    else if (at(0) == '"' || at(0) == '\'')
        cut = v.substr(1, n - 2);
    // A suffix whose last character is multi-byte would be cut in two.
    if (cut.size() != n && is_continuation_byte(v.back())) return false;
    if (out) {
        size_t start = out->size();
        *out += cut;
        for (size_t i = start; i < out->size(); ++i)
            if ((*out)[i] == '-') (*out)[i] = '_';
    }
    return true;
}

} // namespace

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

    if (!segment::parse(it, segments, nested, error)) return false;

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

enum class RawResult : uint8_t { Refused, Keyword, Plain };

// What a result marked `:raw` becomes: a literal or a lifetime (by the first character,
// as below) or a name that cannot be raw is refused, a keyword made raw, anything else
// made as if unmarked.
RawResult raw_result(Str text) {
    if (!text.empty() && (is_digit(text[0]) || text[0] == '\'')) return RawResult::Refused;
    if (is_one_of(text, kNeverRaw, sizeof kNeverRaw / sizeof *kNeverRaw)) return RawResult::Refused;
    bool keyword = is_one_of(text, kKeywords, sizeof kKeywords / sizeof *kKeywords);
    return keyword ? RawResult::Keyword : RawResult::Plain;
}

} // namespace

uint32_t splised_to_tokens(Str text, Span span, bool raw, const Host &host, Error &error) {
    Records &out = host.out();
    splise_token token;
    if (raw) {
        RawResult kind = raw_result(text);
        if (kind == RawResult::Keyword && host.ident_new_raw(text, span, token)) {
            put_host(out, token, SPLISE_NO_SPAN);
            return 1;
        }
        // A keyword the host refused to make raw is reported as one that cannot be.
        if (kind != RawResult::Plain) {
            error = Error::quoting(span, text, msg::kCannotBeRaw);
            return 0;
        }
    }
    if (!text.empty() && is_digit(text[0])) {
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
    if (!host.ident_new(text, span, token)) {
        error = Error::quoting(span, text, msg::kNotValidIdent);
        return 0;
    }
    put_host(out, token, SPLISE_NO_SPAN);
    return trees;
}

} // namespace splise

// ---- The entry point ----

struct splise_workspace {
    splise::Workspace work;
};

namespace splise {

// A placement form of our own, so that no C++ library header is needed.
struct Place {};

} // namespace splise

void *operator new(size_t, void *at, splise::Place) noexcept { return at; }
void operator delete(void *, void *, splise::Place) noexcept {}

namespace {

splise_result failed(const char *message) {
    splise_result r{};
    r.outcome = SPLISE_FAILED;
    r.message = message;
    r.message_len = strlen(message);
    return r;
}

// Whether a buffer could not grow during the call.
bool out_of_memory(const splise::Workspace &w, const splise::Error &error) {
    return error.is_oom() || w.out.failed() || w.attr_out.failed() || w.made.failed() ||
           w.scan.failed() || w.frames.failed() || w.join.segments.failed() ||
           w.join.nested.failed() || w.join.text.failed() || w.join.scratch.failed();
}

} // namespace

extern "C" splise_workspace *splise_workspace_new(void) {
    void *block = splise::resize_block(nullptr, sizeof(splise_workspace));
    if (!block) return nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed over through the C ABI
    return new (block, splise::Place{}) splise_workspace();
}

extern "C" void splise_workspace_free(splise_workspace *work) {
    if (!work) return;
    work->~splise_workspace();
    splise::free_block(work);
}

// A large invocation: more records or arena bytes than these; the fuzz build lowers both.
#ifndef SPLISE_LARGE_RECORDS
#define SPLISE_LARGE_RECORDS 4096
#endif
#ifndef SPLISE_LARGE_ARENA
#define SPLISE_LARGE_ARENA 65536
#endif

namespace {

// What one call comes to: an outcome, with the message of a failure.
struct Answer {
    splise_outcome outcome;
    const char *failure;
};

Answer run(splise::Workspace &work, const splise_input &input, const splise_host &calls) {
    using namespace splise;
    Scan scan(input, work.scan);
    if (work.scan.failed()) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (!scan.any()) return {SPLISE_UNCHANGED, nullptr};
    Host host(input, calls, work.out, work.made);
    Error error;
    bool modified = false;
    bool expanded = expand(host, scan, work, modified, error);
    if (out_of_memory(work, error)) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (expanded) return {modified ? SPLISE_REWRITTEN : SPLISE_UNCHANGED, nullptr};
    work.out.clear();
    bool made = to_compile_error(error, host, work.out);
    if (out_of_memory(work, error)) return {SPLISE_FAILED, msg::kOutOfMemory};
    if (!made) return {SPLISE_FAILED, msg::kHostRefused};
    return {SPLISE_ERROR, nullptr};
}

} // namespace

extern "C" splise_result splise_expand(splise_workspace *workspace, const splise_input *input,
                                       const splise_host *calls) {
    using namespace splise;
    if (!workspace) return failed(msg::kOutOfMemory);
    Workspace *work = &workspace->work;
    work->reset();
    // Only a large invocation can leave buffers worth letting go of.
    work->large = input->count > SPLISE_LARGE_RECORDS || input->arena_len > SPLISE_LARGE_ARENA;

    Answer answer = run(*work, *input, *calls);
    splise_result r{};
    r.outcome = static_cast<uint8_t>(answer.outcome);
    if (answer.outcome == SPLISE_UNCHANGED || answer.outcome == SPLISE_FAILED) {
        // No records are handed out, so the workspace is done with at once.
        work->done();
        return answer.failure ? failed(answer.failure) : r;
    }
    r.records = work->out.data();
    r.count = work->out.size();
    r.owner = workspace;
    return r;
}

extern "C" void splise_free(splise_result *result) {
    if (!result) return;
    auto *workspace = static_cast<splise_workspace *>(result->owner);
    result->owner = nullptr;
    result->records = nullptr;
    result->count = 0;
    if (workspace) workspace->work.done();
}
