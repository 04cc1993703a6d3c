// The global name table of a session: which slot each global name is bound
// to, which name each slot shows in reports, and the next free slot. The
// compiler allocates slots for the names it meets; the machine binds more
// while it runs (chain elements, fields, query variables) and moves the next
// free slot up and down with its call frames. Both work on the one table the
// session owns.
//
// A 15,000-element chain makes 15,000 bindings, so a binding is kept small:
// its text once, in blocks that never move, and 16 bytes beside it; a slot's
// name is the number of that text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Texts kept for as long as their table: a view of one stays valid.
class NameTexts {
public:
    std::string_view keep(std::string_view text);

private:
    static constexpr std::size_t BLOCK = 64 * 1024; // bytes; a longer text gets a block of its own
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;
    std::size_t left = 0;
};

// Name to slot, in the manner of a map from text to int32_t: find, try_emplace,
// operator[], at, count, iteration. A binding is never taken back, only
// rebound, so the address of a binding's slot stays valid (caches keep it)
// and always shows the name's current slot. A text can also be kept without
// a binding, as the name a slot shows (see SlotNames). Iteration is in the
// order names were first kept.
class NameBindings {
    struct Entry {
        const char* text;
        uint32_t length : 31;
        uint32_t bound : 1;
        int32_t slot;
    };

public:
    template <bool Const>
    class Iterator {
        using Table = std::conditional_t<Const, const NameBindings, NameBindings>;
        using Slot = std::conditional_t<Const, const int32_t, int32_t>;

    public:
        struct Binding {
            std::string_view first;
            Slot& second;
        };
        struct Arrow {
            Binding binding;
            const Binding* operator->() const { return &binding; }
        };
        Iterator(Table* table, uint32_t entry) : table(table), entry(entry) {}
        operator Iterator<true>() const { return {table, entry}; }
        Binding operator*() const {
            auto& e = table->entryAt(entry);
            return {std::string_view(e.text, e.length), e.slot};
        }
        Arrow operator->() const { return {**this}; }
        Iterator& operator++() {
            entry = table->boundFrom(entry + 1);
            return *this;
        }
        bool operator==(const Iterator& other) const { return entry == other.entry; }
        // The number of the binding's text (see keep).
        uint32_t number() const { return entry; }

    private:
        Table* table;
        uint32_t entry;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    NameBindings() = default;
    NameBindings(const NameBindings&) = delete;
    NameBindings& operator=(const NameBindings&) = delete;

    iterator find(std::string_view name) { return {this, boundEntry(name)}; }
    const_iterator find(std::string_view name) const { return {this, boundEntry(name)}; }
    iterator begin() { return {this, boundFrom(0)}; }
    iterator end() { return {this, used}; }
    const_iterator begin() const { return {this, boundFrom(0)}; }
    const_iterator end() const { return {this, used}; }

    // Binds name to slot unless it is bound already; the binding, and whether it is new.
    std::pair<iterator, bool> try_emplace(std::string_view name, int32_t slot);
    std::pair<iterator, bool> emplace(std::string_view name, int32_t slot) { return try_emplace(name, slot); }
    int32_t& operator[](std::string_view name) { return try_emplace(name, 0).first->second; }
    const int32_t& at(std::string_view name) const;
    std::size_t count(std::string_view name) const { return boundEntry(name) == used ? 0 : 1; }
    std::size_t size() const { return boundCount; }
    bool empty() const { return boundCount == 0; }
    // Unbinds every name; the texts stay, for the slots that show them, and
    // the addresses of the bindings' slots stay valid, showing slot -1.
    void clear();

    // The number of name's text, kept (unbound) when it is new.
    uint32_t keep(std::string_view name);
    std::string_view text(uint32_t number) const {
        const Entry& e = entryAt(number);
        return {e.text, e.length};
    }

private:
    static constexpr uint32_t CHUNK = 1024; // entries
    static constexpr uint32_t NONE = 0;     // an empty index cell; a cell holds entry + 1

    Entry& entryAt(uint32_t entry) { return chunks[entry / CHUNK][entry % CHUNK]; }
    const Entry& entryAt(uint32_t entry) const { return chunks[entry / CHUNK][entry % CHUNK]; }
    // The entry holding name's text, or used when there is none; cell is
    // where the probe for name ended (the empty cell a new entry takes).
    uint32_t entryOf(std::string_view name, std::size_t hash, std::size_t& cell) const;
    uint32_t boundEntry(std::string_view name) const {
        std::size_t cell = 0;
        const uint32_t entry = entryOf(name, hash(name), cell);
        return entry < used && entryAt(entry).bound ? entry : used;
    }
    uint32_t boundFrom(uint32_t entry) const {
        while (entry < used && !entryAt(entry).bound) ++entry;
        return entry;
    }
    static std::size_t hash(std::string_view name);
    void growIndex();

    NameTexts texts;
    std::vector<std::unique_ptr<Entry[]>> chunks;
    std::vector<uint32_t> index; // open addressing; its size is 0 or a power of two, at most half full
    uint32_t used = 0; // entries
    std::size_t boundCount = 0;
};

// The name each slot shows in reports and listings; empty for a slot never
// named. Several slots may show one name, and a slot's name need not be bound
// to it (a name moved to another slot).
class SlotNames {
public:
    explicit SlotNames(NameBindings& texts) : texts(texts) {}
    SlotNames(const SlotNames&) = delete;
    SlotNames& operator=(const SlotNames&) = delete;

    std::string_view operator[](std::size_t slot) const {
        return slot < named.size() && named[slot] != 0 ? texts.text(named[slot] - 1) : std::string_view();
    }
    // One past the highest slot ever named; the slots from there on show "".
    std::size_t size() const { return named.size(); }
    void set(std::size_t slot, std::string_view name);
    // As set, with the number of a text the table keeps already.
    void show(std::size_t slot, uint32_t number);

private:
    NameBindings& texts;
    std::vector<uint32_t> named; // text number + 1; 0 = unnamed
};

struct GlobalNames {
    NameBindings slotOf;
    SlotNames nameOf{slotOf};
    int32_t nextSlot = 0;
    // Slots below this were bound before the machine last started or ended a
    // run. A name bound above it is one the compiler met since then: until a
    // program is handed to the machine it counts as known to the compiler
    // only, not as declared. (A run never lowers nextSlot below its value at
    // the start of the run, so the names the machine binds lie below it once
    // the run has ended.)
    int32_t publishedBelow = 0;

    // The slot bound to name, or nullptr.
    const int32_t* find(std::string_view name) const {
        auto it = slotOf.find(name);
        return it == slotOf.end() ? nullptr : &it->second;
    }
    // A name bound by an earlier program (or by the machine): declared.
    bool published(std::string_view name) const {
        const int32_t* slot = find(name);
        return slot != nullptr && *slot < publishedBelow;
    }
    // Shows name as the name of slot in reports.
    void nameSlot(std::string_view name, int32_t slot) { nameOf.set(static_cast<std::size_t>(slot), name); }
    // Binds a new name to the next free slot, for the compiler.
    int32_t allocate(std::string_view name) {
        int32_t slot = nextSlot++;
        slotOf.emplace(name, slot);
        nameSlot(name, slot);
        return slot;
    }
    // A run starts or ends: every name bound so far is known to both.
    void publish() { publishedBelow = nextSlot; }
};
