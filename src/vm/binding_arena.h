// BindingArena: the memory of a table that makes many small nodes of one size
// and seldom gives one back (the global name table: a 15,000-element chain
// makes 15,000 bindings). Nodes are cut from large blocks without the
// allocator's header on each, an eighth of a binding's node; a node given
// back is kept for the next one of its size. Larger requests (the bucket
// arrays) go to the ordinary allocator, and so does everything in sanitizer
// builds, which check the bounds of what that allocator hands out.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <new>
#include <vector>

class BindingArena final : public std::pmr::memory_resource {
public:
    BindingArena() = default;
    BindingArena(const BindingArena&) = delete;
    BindingArena& operator=(const BindingArena&) = delete;

private:
    static constexpr std::size_t GRAIN = alignof(void*);
    static constexpr std::size_t SMALL = 64;        // bytes: a binding's node is 56
    static constexpr std::size_t BLOCK = 64 * 1024; // bytes cut at a time
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool POOLED = false;
#else
    static constexpr bool POOLED = true;
#endif

    struct Spare {
        Spare* next;
    };

    static bool pooled(std::size_t bytes, std::size_t alignment) {
        return POOLED && bytes <= SMALL && alignment <= GRAIN;
    }
    static std::size_t sizeClass(std::size_t bytes) { return (bytes + GRAIN - 1) / GRAIN; } // 1 .. SMALL / GRAIN

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (!pooled(bytes, alignment)) return ::operator new(bytes, std::align_val_t(alignment));
        const std::size_t size = sizeClass(bytes) * GRAIN;
        Spare*& spare = spares[sizeClass(bytes) - 1];
        if (spare) {
            void* node = spare;
            spare = spare->next;
            return node;
        }
        if (left < size) {
            // Not value-initialised: a block's pages are given as nodes reach them.
            blocks.emplace_back(new std::byte[BLOCK]);
            next = blocks.back().get();
            left = BLOCK;
        }
        void* node = next;
        next += size;
        left -= size;
        return node;
    }
    void do_deallocate(void* node, std::size_t bytes, std::size_t alignment) override {
        // Unsized: clang declares the sized forms only with -fsized-deallocation.
        if (!pooled(bytes, alignment)) return ::operator delete(node, std::align_val_t(alignment));
        Spare*& spare = spares[sizeClass(bytes) - 1];
        spare = new (node) Spare{spare};
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::byte* next = nullptr;
    std::size_t left = 0;
    std::array<Spare*, SMALL / GRAIN> spares{};
};
