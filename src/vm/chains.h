// Chain descriptors. A chain owns no storage: its elements are machine slots
// bound to generated names (nums1, nums2, ... or people1:name, ...).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most entries a chain's order list may hold (merging is what grows it).
// Fuzz builds meet the cap sooner, so that inputs reaching it stay quick.
#ifdef MEROK_FUZZING
constexpr std::size_t MAX_CHAIN_ELEMENTS = std::size_t{1} << 20;
#else
constexpr std::size_t MAX_CHAIN_ELEMENTS = std::size_t{1} << 24;
#endif

struct ChainInfo {
    int32_t firstSlot = 0; // slotTop when the descriptor was created
    int32_t length = 0;    // elements (plain) or rows (record); what len() returns
    int32_t rows = 0;      // rows stored through the record form
    std::vector<std::string> fields;  // keys of a record chain; empty for a plain chain
    std::vector<int32_t> elementSlots; // the element order every operation reads
};

// The element-name prefix of a chain name: up to its first colon.
std::string chainPrefix(const std::string& name);

// Adds to a chain's length. It is 32-bit, while merging a
// chain into itself doubles its order list without bound: past the largest
// 32-bit value it stays there instead of overflowing.
void addToCounter(int32_t& counter, int64_t added);
