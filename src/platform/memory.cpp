#include "platform/memory.h"

#include <sys/mman.h>

#include <new>

namespace platform {

void* allocatePopulated(std::size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void releasePopulated(void* block, std::size_t size) {
    if (block) munmap(block, size);
}

#if defined(__SANITIZE_ADDRESS__)
void* PopulatedStorage::operator new(std::size_t size) { return ::operator new(size); }
void PopulatedStorage::operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
#else
void* PopulatedStorage::operator new(std::size_t size) {
    if (void* block = allocatePopulated(size)) return block;
    throw std::bad_alloc();
}
void PopulatedStorage::operator delete(void* block, std::size_t size) noexcept { releasePopulated(block, size); }
#endif

} // namespace platform
