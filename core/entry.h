// The workspace of the engine's C entry points (entry.cpp): what one invocation works
// with besides the tables, kept from one call to the next.
#ifndef SPLISE_ENTRY_H
#define SPLISE_ENTRY_H

#include <stdint.h>

#include "buffer.h"
#include "expand.h"
#include "host.h"
#include "segment.h"

namespace splise {

// Buffers kept from one call to the next, each cleared before use.
struct Workspace {
    Records out;
    Records attr_out;
    Tokens made;
    Buffer<uint32_t> scan;
    Buffer<WalkFrame> frames;
    segment::Join join;
    bool large = false; // the current call's input is large

    // Calls `f` on every buffer of `work`: the one list of them.
    template <class W, class F> static void each_buffer(W &work, F f) {
        f(work.out);
        f(work.attr_out);
        f(work.made);
        f(work.scan);
        f(work.frames);
        f(work.join.segments);
        f(work.join.nested);
        f(work.join.text);
        f(work.join.scratch);
    }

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
    // Whether a buffer could not grow since the last reset.
    bool any_failed() const;
};

} // namespace splise

#endif
