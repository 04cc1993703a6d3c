// SlotBlock: the storage of the machine's 20,000 slots.
//
// Most runs use a few hundred slots, so the block comes from the system as
// zero pages that are given only when first touched: an all-zero Value is a
// default one (Integer 0, no flags, no text), so nothing is written to make
// the slots, and a page no slot of it was ever written to costs nothing,
// neither at start nor at the end, where only the pages that are present are
// looked at to release texts. Sanitizer builds take the ordinary allocator,
// whose bounds they check.
#pragma once
#include <array>
#include <cstdint>

#include "vm/value.h"

constexpr int32_t SLOT_COUNT = 20000;

class SlotBlock {
public:
    using Array = std::array<Value, SLOT_COUNT>;

    SlotBlock();
    ~SlotBlock();
    SlotBlock(const SlotBlock&) = delete;
    SlotBlock& operator=(const SlotBlock&) = delete;

    Array& array() noexcept { return *values_; }

private:
    Array* values_;
    bool mapped_ = false; // from the system's zero pages, not the allocator
};
