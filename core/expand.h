// The expansion of one invocation: the scan, the walk, and the recognisers of splise
// operations and single interpolation groups. What an operation becomes is in
// operation.h, the workspace in entry.h and the C entry points in entry.cpp.
#ifndef SPLISE_EXPAND_H
#define SPLISE_EXPAND_H

#include <stdint.h>

#include "buffer.h"
#include "error.h"
#include "host.h"
#include "segment.h"

namespace splise {

enum class Lookbehind : uint8_t {
    AfterJointColon,
    AfterDoubleColon,
    AfterPound,
    AfterPoundBang,
    Other
};

// Inputs of at most this many records are walked whole, without counting.
#ifndef SPLISE_WALK_WHOLE_MAX
#define SPLISE_WALK_WHOLE_MAX 1024 // records; the fuzz build lowers it to reach the scan
#endif

// Finds, over the input records, those where a rewrite can start, so that the walk
// copies a group with none of them inside without walking it.
class Scan {
  public:
    // `before` is a buffer for the counts, reused from one invocation to the next.
    // With `everywhere`, every record counts, so that the walk enters every group.
    Scan(const splise_input &input, Buffer<uint32_t> &before, bool everywhere = false);
    bool any() const { return any_; }
    // Whether the subtree of the group at input record `group` holds such a record.
    bool inside(uint32_t group) const {
        if (all_) return true;
        size_t end = group + 1 + input_.records[group].size;
        return before_[end] - before_[group + 1] > 0;
    }

  private:
    const splise_input &input_;
    Buffer<uint32_t> &before_; // before_[k]: such records among the first k
    bool any_ = false;
    bool all_ = false; // no counts: the walk enters every group
};

// One level of the walk: the contents of one input group. Made by one of the named
// constructors, one for each kind of level.
struct WalkFrame {
    static constexpr uint32_t kRoot = 0xFFFFFFFFu; // the group of the root level
    static constexpr size_t kNoHeader = ~size_t{0};

    uint32_t next = 0, end = 0; // the input records of this level still to read
    uint32_t group = kRoot;     // the group walked
    size_t header = kNoHeader;  // its record in the output, unless it dissolves into its parent
    uint32_t count = 0;         // trees written at this level
    Lookbehind lookbehind = Lookbehind::Other;
    bool unwrap = false;   // single interpolation groups at this level are unwrapped
    bool attr = false;     // an attribute's bracket, looked at whole when it closes
    bool dissolve = false; // an invisible group whose contents go into its parent
    bool modified = false; // what this level wrote differs from its input

    // The whole input, `count` records.
    static WalkFrame root(uint32_t count) {
        WalkFrame f;
        f.end = count;
        f.unwrap = true;
        return f;
    }
    // The group at input record `group`, with `size` records inside, whose output
    // record is at `header`; `unwrap` as at the level around it.
    static WalkFrame group_at(uint32_t group, uint32_t size, size_t header, bool unwrap) {
        WalkFrame f;
        f.group = group;
        f.next = group + 1;
        f.end = group + 1 + size;
        f.header = header;
        f.unwrap = unwrap;
        return f;
    }
    // An attribute's bracket group, as group_at; inside it nothing is unwrapped.
    static WalkFrame attribute(uint32_t group, uint32_t size, size_t header) {
        WalkFrame f = group_at(group, size, header, false);
        f.attr = true;
        return f;
    }
    // An invisible group that dissolves into its parent, which has no record of it.
    static WalkFrame dissolving(uint32_t group, uint32_t size, bool unwrap) {
        WalkFrame f = group_at(group, size, kNoHeader, unwrap);
        f.dissolve = true;
        return f;
    }
};

// The buffers kept from one call to the next (entry.h).
struct Workspace;

// Walks the whole input, writing output records to `host.out()`; sets `modified` when
// the output differs from the input.
[[nodiscard]] bool expand(Invocation &host, const Scan &scan, Workspace &work, bool &modified,
                          Error &error);

// `< ... >`: a `<`, one or more trees none of which is a `>`, and a final `>`.
bool is_splise_operation(const Invocation &host, uint32_t group);

// Exactly one path (`a::b`), one literal, or one lifetime (`'a`).
bool is_single_interpolation_group(const Invocation &host, uint32_t group);

} // namespace splise

#endif
