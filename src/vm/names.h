// The global name table of a session: which slot each global name is bound
// to, which name each slot shows in reports, and the next free slot. The
// compiler allocates slots for the names it meets; the machine binds more
// while it runs (chain elements, fields, query variables) and moves the next
// free slot up and down with its call frames. Both work on the one table the
// session owns.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "vm/binding_arena.h"

using NameBindings = std::pmr::unordered_map<std::string, int32_t>;

struct GlobalNames {
    BindingArena bindingNodes;
    NameBindings slotOf{NameBindings::allocator_type(&bindingNodes)}; // bindings are never erased
    std::vector<std::string> nameOf;                 // indexed by slot; "" = unnamed
    int32_t nextSlot = 0;
    // Slots below this were bound before the machine last started or ended a
    // run. A name bound above it is one the compiler met since then: until a
    // program is handed to the machine it counts as known to the compiler
    // only, not as declared. (A run never lowers nextSlot below its value at
    // the start of the run, so the names the machine binds lie below it once
    // the run has ended.)
    int32_t publishedBelow = 0;

    // The slot bound to name, or nullptr.
    const int32_t* find(const std::string& name) const {
        auto it = slotOf.find(name);
        return it == slotOf.end() ? nullptr : &it->second;
    }
    // A name bound by an earlier program (or by the machine): declared.
    bool published(const std::string& name) const {
        const int32_t* slot = find(name);
        return slot != nullptr && *slot < publishedBelow;
    }
    // Shows name as the name of slot in reports.
    void nameSlot(const std::string& name, int32_t slot) {
        auto index = static_cast<std::size_t>(slot);
        if (nameOf.size() <= index) nameOf.resize(index + 1);
        nameOf[index] = name;
    }
    // Binds a new name to the next free slot, for the compiler.
    int32_t allocate(const std::string& name) {
        int32_t slot = nextSlot++;
        slotOf.emplace(name, slot);
        nameSlot(name, slot);
        return slot;
    }
    // A run starts or ends: every name bound so far is known to both.
    void publish() { publishedBelow = nextSlot; }
};
