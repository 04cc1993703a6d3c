#include "vm/slot_block.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/memory.h"

namespace {

// Sanitizer builds keep the ordinary allocator, so that the slots are inside
// the bounds they check.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MAP_SLOTS = false;
#else
constexpr bool MAP_SLOTS = true;
#endif

// A default Value is all zero bytes, so zero pages hold default slots.
bool defaultValueIsZero() {
    static const bool zero = [] {
        const Value value;
        unsigned char none[sizeof(Value)] = {};
        return std::memcmp(&value, none, sizeof(Value)) == 0;
    }();
    return zero;
}

} // namespace

SlotBlock::SlotBlock() {
    if (MAP_SLOTS && defaultValueIsZero()) {
        if (void* block = platform::mapZeroed(sizeof(Array))) {
            // The zero pages are the array: an all-zero Value is a default one.
            values_ = static_cast<Array*>(block);
            mapped_ = true;
            return;
        }
    }
    values_ = new Array();
}

SlotBlock::~SlotBlock() {
    if (!mapped_) {
        delete values_;
        return;
    }
    // Only a page that is present can hold a text; an absent one was never
    // written (or, written and swapped out, its texts are left behind: the
    // block goes when the process does).
    const std::size_t perPage = platform::pageSize() / sizeof(Value);
    const std::vector<bool> present = platform::presentPages(values_, sizeof(Array));
    Array& slots = *values_;
    for (std::size_t first = 0; first < slots.size(); first += perPage) {
        if (!present.empty() && !present[first / perPage]) continue;
        const std::size_t end = std::min(first + perPage, slots.size());
        for (std::size_t i = first; i < end; ++i) slots[i].~Value();
    }
    platform::unmapZeroed(values_, sizeof(Array));
}
