// The growth of the engine's buffers (core/buffer.h).
#include "buffer.h"

namespace splise {

bool grow_block(void *&block, size_t &cap, size_t need, size_t size) {
    size_t grown = cap ? cap : 8;
    while (grown < need) {
        if (grown > ~size_t{0} / 2 / size) return false;
        grown *= 2;
    }
    void *fresh = resize_block(block, grown * size);
    if (!fresh) return false;
    block = fresh;
    cap = grown;
    return true;
}

} // namespace splise
