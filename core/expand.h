// The expansion of one invocation: the scan, the walk, and the recognisers of splise
// operations and single interpolation groups. What an operation becomes is in
// operation.h, the C entry points in entry.cpp.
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

// One level of the walk: the contents of one input group.
struct WalkFrame {
    uint32_t next, end; // the input records of this level still to read
    uint32_t group;     // the group walked (unused at the root)
    size_t header;      // its record in the output, unless it dissolves into its parent
    uint32_t count;     // trees written at this level
    Lookbehind lookbehind;
    bool unwrap, attr, dissolve, modified;
};

// What one invocation works with besides the tables: buffers kept from one call to
// the next, each cleared before use.
struct Workspace {
    Records out;
    Records attr_out;
    Tokens made;
    Buffer<uint32_t> scan;
    Buffer<WalkFrame> frames;
    segment::Join join;
    bool large = false; // the current call's input is large
    // Empties the buffers, keeping their memory.
    void reset();
    // Empties them, and lets go of the memory of any that grew large.
    void clear();
    // Empties them after a call; only a large one's buffers are looked at for trimming.
    void done() {
        if (large)
            clear();
        else
            reset();
    }
};

// Walks the whole input, writing output records to `host.out()`; sets `modified` when
// the output differs from the input.
[[nodiscard]] bool expand(const Host &host, const Scan &scan, Workspace &work, bool &modified,
                          Error &error);

// `< ... >`: a `<`, one or more trees none of which is a `>`, and a final `>`.
bool is_splise_operation(const Host &host, uint32_t group);

// Exactly one path (`a::b`), one literal, or one lifetime (`'a`).
bool is_single_interpolation_group(const Host &host, uint32_t group);

} // namespace splise

#endif
