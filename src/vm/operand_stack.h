// OperandStack: the machine's operand stack, one block reserved once and never
// moved, holding at most OPERAND_STACK_LIMIT values.
//
// The block is reserved, not touched: the system gives it pages only as the
// stack first reaches them, so a shallow stack costs a few pages. A push onto
// a full stack keeps nothing and marks the stack overflowed; the machine
// reports that after the instruction and ends the run, where a growing array
// would take all the memory there is (an expression statement inside an
// endless loop leaves one value a round).
//
// The interface is the part of std::vector's that the machine, the built-ins
// and the powers use, so they read the same either way.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

#include "vm/value.h"

constexpr std::size_t OPERAND_STACK_LIMIT = 1'000'000;

class OperandStack {
public:
    using iterator = Value*;
    using const_iterator = const Value*;

    OperandStack()
        : base_(static_cast<Value*>(::operator new(OPERAND_STACK_LIMIT * sizeof(Value)))),
          top_(base_), end_(base_ + OPERAND_STACK_LIMIT) {}
    ~OperandStack() {
        clear();
        ::operator delete(base_);
    }
    OperandStack(const OperandStack&) = delete;
    OperandStack& operator=(const OperandStack&) = delete;

    std::size_t size() const noexcept { return static_cast<std::size_t>(top_ - base_); }
    bool empty() const noexcept { return top_ == base_; }
    bool full() const noexcept { return top_ == end_; }
    // n more values fit.
    bool hasRoom(std::size_t n) const noexcept { return static_cast<std::size_t>(end_ - top_) >= n; }
    // A push found the stack full since the flag was last cleared.
    bool overflowed() const noexcept { return overflowed_; }
    void clearOverflow() noexcept { overflowed_ = false; }

    Value& back() noexcept { return top_[-1]; }
    const Value& back() const noexcept { return top_[-1]; }
    Value& operator[](std::size_t i) noexcept { return base_[i]; }
    const Value& operator[](std::size_t i) const noexcept { return base_[i]; }
    iterator begin() noexcept { return base_; }
    iterator end() noexcept { return top_; }
    const_iterator begin() const noexcept { return base_; }
    const_iterator end() const noexcept { return top_; }

    void push_back(const Value& v) {
        if (full()) return refuse();
        new (top_) Value(v);
        ++top_;
    }
    void push_back(Value&& v) {
        if (full()) return refuse();
        new (top_) Value(std::move(v));
        ++top_;
    }
    // A default value on top, for the caller to fill. On a full stack the
    // caller fills a spare value that is thrown away.
    Value& emplace_back() {
        if (full()) {
            refuse();
            spare_ = Value();
            return spare_;
        }
        return *new (top_++) Value();
    }
    // A default value inserted at pos (the operand fallbacks put missing
    // operands under the ones there are).
    void emplace(iterator pos) {
        if (full()) return refuse();
        new (top_) Value();
        ++top_;
        for (Value* at = top_ - 1; at > pos; --at) std::swap(at[0], at[-1]);
    }
    void pop_back() noexcept { (--top_)->~Value(); }
    // Removes the top n values, whose texts have been moved out (a moved-from
    // Value holds none, so there is nothing to release).
    void dropMoved(std::size_t n) noexcept { top_ -= n; }
    // Only shrinks: the machine never grows the stack by resizing.
    void resize(std::size_t n) noexcept {
        while (size() > n) pop_back();
    }
    // Removes [first, end()): the only erase the machine does is of the top values.
    void erase(iterator first, iterator) noexcept { resize(static_cast<std::size_t>(first - base_)); }
    void clear() noexcept { resize(0); }

private:
    void refuse() noexcept { overflowed_ = true; }

    Value* base_;
    Value* top_;
    Value* end_;
    bool overflowed_ = false;
    Value spare_;
};
