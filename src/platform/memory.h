// Large blocks of memory taken straight from the system.
#pragma once
#include <cstddef>

namespace platform {

// A zeroed block of size bytes whose pages are all present at once: one
// request instead of a page fault at each first touch. Null when the system
// refuses it.
void* allocatePopulated(std::size_t size);
// Gives back a block of allocatePopulated, of the same size.
void releasePopulated(void* block, std::size_t size);

} // namespace platform
