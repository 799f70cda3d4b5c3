// The engine's one allocator: the C library's, so that no C++ runtime is needed.
#include <stdlib.h>

#include "buffer.h"

namespace splise {

// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): Buffer owns them
void *resize_block(void *block, size_t bytes) { return realloc(block, bytes); }

void free_block(void *block) { free(block); }
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)

} // namespace splise
