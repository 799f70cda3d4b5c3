/*
 * Rewrites the token trees of one invocation without recursion. The scan first counts the records
 * at which a rewrite could start; the walk in expand() then goes through the input, putting
 * references to unchanged trees into the output, replacing operations as it meets them, and
 * passing over groups with nothing to change inside. A group that has to be walked gets a frame on
 * the stack, and close_level() settles it once its contents are written. Each frame counts the
 * trees written for its level, and that count must stay true because it goes to close_group() or
 * is added to the parent's.
 */
#include "expand.h"

#include "attr.h"
#include "entry.h"
#include "join.h"
#include "operation.h"

namespace splise {

namespace {

bool is_punct(const splise_record &r, uint32_t ch) { return r.kind == SPLISE_PUNCT && r.ch == ch; }

// `size` counts the records nested at every depth but not the group's own, hence the 1: a group at
// 3 with size 4 ends at 8.
uint32_t end_of(const splise_record *records, uint32_t group) {
    return group + 1 + records[group].size;
}

} // namespace

// ---- The scan ----

// The walk rewrites only at an operation (a Bracket group opening with `<`), an
// invisible group, or an `=` inside an attribute's bracket; one pass counts those.
// A small input is walked whole (SPLISE_WALK_WHOLE_MAX, in expand.h): counting would
// cost about as much as walking it.
Scan::Scan(const splise_input &input, Buffer<uint32_t> &before, bool everywhere)
    : input_(input), before_(before) {
    // When the scan counts, before_[i] is the number of starts among the records before i, so the
    // difference of two entries tells how many lie between them. With seven records and starts at
    // 2 and 5 the table reads 0 0 0 1 1 1 2 2, one entry more than there are records.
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
        // Zero can mean that no attribute was seen yet, because an attribute's bracket needs a
        // record before it and so ends at 1 or later.
        if (attr_end > 0 && i <= attr_end && is_punct(r[i], '=')) starts = true;
        if (r[i].kind == SPLISE_GROUP) {
            if (r[i].delimiter == SPLISE_NONE) starts = true;
            if (r[i].delimiter == SPLISE_BRACKET) {
                if (r[i].size > 0 && is_punct(r[i + 1], '<')) starts = true;
                // A `!` is enough here, with no look for a `#` before it. `m![a = b]` is therefore
                // counted too, which costs a walk but no wrong rewrite, since the walk itself
                // tells `#!` from a plain `!`.
                if (i > 0 && (is_punct(r[i - 1], '#') || is_punct(r[i - 1], '!'))) {
                    size_t end = i + r[i].size;
                    // A bracket nested in an attribute ends no later than the attribute does, so
                    // only a larger end is taken; otherwise an `=` after the nested one would be
                    // missed.
                    if (end > attr_end) attr_end = end;
                }
            }
        }
        before_[i + 1] = before_[i] + (starts ? 1 : 0);
    }
    any_ = before_[input.count] > 0;
}

// ---- The walk ----

namespace {

// Steps the lookbehind over one punct. A `!` matters only straight after `#`, and a second colon
// only after a joint one, whose partner may have either spacing; everything else forgets what came
// before.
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
bool dissolves(const Invocation &host, const WalkFrame &level, uint32_t group) {
    if (level.lookbehind == Lookbehind::AfterDoubleColon) return true;
    uint32_t next = group + 1 + host.record(group).size;
    // Both colons must lie in this level, as records past its end belong to an outer one. A group
    // at 4 with size 2 puts them at 7 and 8, so the level must end at 9 or later.
    if (next + 1 >= level.end) return false;
    const splise_record &colon = host.record(next);
    return is_punct(colon, ':') && colon.spacing == SPLISE_JOINT &&
           is_punct(host.record(next + 1), ':');
}

// The contents of an input group, each tree as it came; returns how many.
uint32_t put_contents(Invocation &host, uint32_t group) {
    Records &out = host.out();
    uint32_t n = 0;
    uint32_t end = group + 1 + host.record(group).size;
    for (uint32_t pos = group + 1; pos < end; ++n) {
        put_input(out, pos);
        const splise_record &r = host.record(pos);
        // The step passes a nested group's whole subtree, so `n` counts direct children only: the
        // contents `a (b c) d` are five records but three trees.
        pos += 1 + (r.kind == SPLISE_GROUP ? r.size : 0);
    }
    return n;
}

// Replaces one operation and returns the number of trees that stand for it. Zero means failure to
// expand(), so a success has to report at least one. The segments decide the route: a path is
// turned into tokens piece by piece, anything else is first joined into one text.
uint32_t splise_operation(Invocation &host, uint32_t group, segment::Join &join, Error &error) {
    Span span{host.record(group).span};
    Trees stream(host, Table::Input, group + 1, group + 1 + host.record(group).size);
    // The join's buffers serve every operation and attribute of the call, so the segments left by
    // the last one must go first.
    join.segments.clear();
    if (!parse_bracket_as_segments(stream, span, join.segments, join.nested, error)) return 0;
    if (is_path(join.segments))
        return splised_path_to_tokens(join.segments, span, host, join.text, join.scratch, error);
    bool raw = false;
    if (!segment::splise(join.segments, operation_piece, &raw, host, join.text, join.scratch,
                         error))
        return 0;
    return splised_to_tokens(join.text, span, raw, host, error);
}

// A walked group goes into its parent: as it came when nothing inside changed, as a
// new group when something did, or as its contents when it dissolves.
bool close_level(Invocation &host, Workspace &work, Error &error) {
    Records &out = host.out();
    // Copied, because the pop gives up its slot. A parent is sure to lie beneath, as expand()
    // returns instead of closing the root.
    WalkFrame done = work.frames.back();
    work.frames.pop_back();
    WalkFrame &parent = work.frames.back();
    const splise_record &group = host.record(done.group);
    Span span{group.span};

    bool changed = done.modified;
    if (done.attr) {
        bool rewritten = false;
        uint32_t count = 0;
        // The contents run from behind the header to the end of the output, since the parent
        // writes nothing until this level is closed.
        Trees contents(host, Table::Output, static_cast<uint32_t>(done.header + 1),
                       static_cast<uint32_t>(out.size()));
        if (!attr::expand_attr(host, contents, span, rewritten, work.attr_out, count, work.join,
                               error))
            return false;
        // The new contents were built in attr_out because `contents` reads from `out`. Only now
        // can the old ones be cut off behind the header and replaced.
        if (rewritten) {
            (void)out.resize(done.header + 1);
            (void)out.append(work.attr_out.data(), work.attr_out.size());
            done.count = count;
            changed = true;
        }
    }

    // Tested first because a dissolving level has no header to cut back to or fill in. Its trees
    // already stand in the parent's place, so only their number moves up, and losing the group is
    // itself a change.
    if (done.dissolve) {
        parent.count += done.count;
        parent.modified = true;
    } else if (!changed) {
        (void)out.resize(done.header);
        // The header and the contents copied behind it have been cut away; one reference to the
        // input group stands for them all.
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

bool expand(Invocation &host, const Scan &scan, Workspace &work, bool &modified, Error &error) {
    Records &out = host.out();
    // Levels live on an explicit stack, so nesting depth costs heap, not machine stack.
    Buffer<WalkFrame> &stack = work.frames;
    stack.clear();
    if (!stack.push_back(WalkFrame::root(host.input_count()))) return false;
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

        // Moved past the whole group before a frame can be pushed, so the level resumes behind it
        // once the child has closed.
        level.next = i + 1 + r.size;
        // Operations and interpolation groups are settled before the scan is asked, because the
        // group itself may need replacing even when nothing inside it does.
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
            // The two flags exclude each other, one needing a bracket and the other an invisible
            // group, so an attribute's frame has a header for close_level() to work from.
            bool attr =
                r.delimiter == SPLISE_BRACKET && (level.lookbehind == Lookbehind::AfterPound ||
                                                  level.lookbehind == Lookbehind::AfterPoundBang);
            bool dissolve = r.delimiter == SPLISE_NONE && dissolves(host, level, i);
            size_t header = WalkFrame::kNoHeader;
            // The header is filled in when the group closes.
            if (!dissolve && !open_group(out, header)) return false;
            WalkFrame frame = attr       ? WalkFrame::attribute(i, r.size, header)
                              : dissolve ? WalkFrame::dissolving(i, r.size, level.unwrap)
                                         : WalkFrame::group_at(i, r.size, header, level.unwrap);
            level.lookbehind = Lookbehind::Other;
            // `level` dangles after this push; the loop takes stack.back() anew.
            if (!stack.push_back(frame)) return false;
            continue;
        }
        // A group ends a run of `#`, `!` or `:`, so a bracket right after it is not taken for an
        // attribute.
        level.lookbehind = Lookbehind::Other;
    }
}

// ---- Operation detection ----

bool is_splise_operation(const Invocation &host, uint32_t group) {
    const splise_record *r = &host.record(0);
    uint32_t pos = group + 1, end = end_of(r, group);
    if (pos >= end || !is_punct(r[pos], '<')) return false;
    ++pos;
    bool between = false;
    while (pos < end) {
        bool close = is_punct(r[pos], '>');
        pos += 1 + (r[pos].kind == SPLISE_GROUP ? r[pos].size : 0);
        // The first `>` at this depth decides: it must come last and have something before it. In
        // `[<a b>]` with the group at 0, the `>` at 4 moves `pos` to the end, 5. In `[<a> b]` it
        // stops at 4, and `[<>]` has nothing between.
        if (close) return between && pos == end;
        between = true;
    }
    return false;
}

namespace {

// How far is_single_interpolation_group() has read into a path, a literal or a lifetime. The quote
// and colon states are halfway points at which a group may not end.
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

bool is_single_interpolation_group(const Invocation &host, uint32_t group) {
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
            // Only an identifier leads on from here, so `a::b::c` passes while `a::` and `a::<T>`
            // do not.
            state = State::AfterSecondColon;
        } else {
            // A tree that fits no step refuses the group, such as a nested group, a second
            // identifier in `a b`, or a leading `::`.
            return false;
        }
    }
    // An empty group is still at Start and is refused.
    return state == State::AfterIdent || state == State::AfterLiteral ||
           state == State::AfterLifetime;
}

} // namespace splise
