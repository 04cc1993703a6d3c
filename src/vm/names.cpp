/*
 * Stores name texts, binds them to slots and records which name a slot shows. A lookup hashes the
 * text, probes a table of entry numbers and compares texts; keep adds an entry when the probe
 * finds none, and try_emplace marks it bound. SlotNames refers to texts by entry number, so
 * entries must never be renumbered or removed.
 */
#include "vm/names.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

std::string_view NameTexts::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left) {
        // A long text gets a block of its own; the current one stays in use.
        if (text.size() > BLOCK / 4) {
            // With 5,000 bytes left, a text of 20,000 lands here, while one of 6,000 starts a new
            // shared block and gives up the rest.
            blocks.emplace_back(new char[text.size()]);
            std::memcpy(blocks.back().get(), text.data(), text.size());
            return {blocks.back().get(), text.size()};
        }
        // Not value-initialised: a block's pages are given as texts reach them.
        blocks.emplace_back(new char[BLOCK]);
        next = blocks.back().get();
        left = BLOCK;
    }
    std::memcpy(next, text.data(), text.size());
    std::string_view kept(next, text.size());
    next += text.size();
    left -= text.size();
    return kept;
}

std::size_t NameBindings::hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

uint32_t NameBindings::entryOf(std::string_view name, std::size_t hash, std::size_t& cell) const {
    // cell stays unset here, so keep must grow the index before using it.
    if (index.empty()) return used;
    const std::size_t mask = index.size() - 1;
    // Stops because at least half the cells are empty.
    for (cell = hash & mask;; cell = (cell + 1) & mask) {
        const uint32_t held = index[cell];
        if (held == NONE) return used;
        const Entry& e = entryAt(held - 1);
        if (e.length == name.size() && (name.empty() || std::memcmp(e.text, name.data(), name.size()) == 0))
            return held - 1;
    }
}

void NameBindings::growIndex() {
    std::vector<uint32_t> grown(index.empty() ? 64 : index.size() * 2, NONE);
    const std::size_t mask = grown.size() - 1;
    for (uint32_t entry = 0; entry < used; ++entry) {
        // Kept texts are distinct, so the first empty cell will do.
        std::size_t cell = hash(text(entry)) & mask;
        while (grown[cell] != NONE) cell = (cell + 1) & mask;
        grown[cell] = entry + 1;
    }
    index = std::move(grown);
}

uint32_t NameBindings::keep(std::string_view name) {
    // No source text or value comes near 2 GiB; a longer name would be cut.
    name = name.substr(0, (uint32_t{1} << 31) - 1);
    const std::size_t hashed = hash(name);
    std::size_t cell = 0;
    if (const uint32_t found = entryOf(name, hashed, cell); found < used) return found;
    // With 64 cells, the 33rd entry doubles the index. Growing moves the cells, so the probe is
    // repeated.
    if ((static_cast<std::size_t>(used) + 1) * 2 > index.size()) {
        growIndex();
        entryOf(name, hashed, cell);
    }
    // Adding chunks leaves existing entries in place, which keeps slot addresses valid.
    if (used % CHUNK == 0) chunks.emplace_back(new Entry[CHUNK]);
    const std::string_view kept = texts.keep(name);
    entryAt(used) = Entry{kept.data(), static_cast<uint32_t>(kept.size()), 0, 0};
    index[cell] = ++used;
    return used - 1;
}

std::pair<NameBindings::iterator, bool> NameBindings::try_emplace(std::string_view name, int32_t slot) {
    const uint32_t entry = keep(name);
    Entry& e = entryAt(entry);
    // A name kept or cleared earlier reuses its entry, so cached addresses see the new slot.
    const bool added = !e.bound;
    if (added) {
        e.bound = 1;
        e.slot = slot;
        ++boundCount;
    }
    return {iterator(this, entry), added};
}

const int32_t& NameBindings::at(std::string_view name) const {
    const uint32_t entry = boundEntry(name);
    if (entry == used) throw std::out_of_range("NameBindings::at: " + std::string(name));
    return entryAt(entry).slot;
}

void NameBindings::clear() {
    // A cache that kept the address of a binding's slot finds no slot there.
    for (uint32_t entry = 0; entry < used; ++entry) {
        entryAt(entry).bound = 0;
        entryAt(entry).slot = -1;
    }
    boundCount = 0;
}

void SlotNames::set(std::size_t slot, std::string_view name) { show(slot, texts.keep(name)); }

void SlotNames::show(std::size_t slot, uint32_t number) {
    // Slots skipped by the resize get 0, unnamed.
    if (named.size() <= slot) named.resize(slot + 1, 0);
    named[slot] = texts.text(number).empty() ? 0 : number + 1;
}
