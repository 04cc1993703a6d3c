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

// A base for the few large objects made once (the machine, the session that
// holds it): their memory comes from allocatePopulated, which costs far less
// at start-up than a fault on each page the constructor touches. Sanitizer
// builds keep the ordinary allocator, whose guard zones they check.
struct PopulatedStorage {
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};

} // namespace platform
