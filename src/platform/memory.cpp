/*
 * Maps zero-filled private memory straight from the system and tells which pages are resident.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::size_t pageSize() {
    static const std::size_t size = [] {
        long reported = sysconf(_SC_PAGESIZE);
        return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
    }();
    return size;
}

void* mapZeroed(std::size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void unmapZeroed(void* block, std::size_t size) {
    if (block) munmap(block, size);
}

std::vector<bool> presentPages(const void* block, std::size_t size) {
    // Rounds up: with 4096-byte pages, 4097 bytes need two entries.
    const std::size_t pages = (size + pageSize() - 1) / pageSize();
    std::vector<unsigned char> map(pages);
    // Fails when block is not page-aligned; the empty result then means unknown, not absent.
    if (mincore(const_cast<void*>(block), size, map.data()) != 0) return {};
    std::vector<bool> present(pages);
    // Only the lowest bit means resident; the others are reserved.
    for (std::size_t i = 0; i < pages; ++i) present[i] = (map[i] & 1) != 0;
    return present;
}

} // namespace platform
