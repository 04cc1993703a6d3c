// Large blocks of memory taken straight from the system.
#pragma once
#include <cstddef>
#include <vector>

namespace platform {

// The size of the pages the system gives.
std::size_t pageSize();
// A zeroed block of size bytes whose pages the system gives only as they are
// first touched: a block that is mostly left alone costs almost nothing.
// Null when the system refuses it.
void* mapZeroed(std::size_t size);
// Gives back a block of mapZeroed, of the same size.
void unmapZeroed(void* block, std::size_t size);
// One entry per page of a mapZeroed block: whether the page is present, that
// is, whether it can have been written since it was mapped (a page written
// and then moved out to swap counts as absent). Empty when that cannot be told.
std::vector<bool> presentPages(const void* block, std::size_t size);

} // namespace platform
