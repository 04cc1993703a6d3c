// The integer core of the arithmetic opcodes, shared by executeArithmetic and
// the dispatch loop's fast path for two plain integers.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "vm/opcodes.h"
#include "vm/operand_stack.h"
#include "vm/value.h"

namespace arithmetic {

// An integer power is the double result truncated; a result beyond the 64-bit
// range saturates and NaN gives 0, so the conversion never leaves the range.
inline int64_t truncateToInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// A loop counter's step: signed 64-bit addition that wraps.
inline int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Signed 64-bit arithmetic that wraps; the one quotient that overflows (the
// most negative number by -1) yields itself, its remainder 0. b is not zero
// for DIV and MOD.
inline int64_t integerArithmetic(Op op, int64_t a, int64_t b) {
    const uint64_t x = static_cast<uint64_t>(a);
    const uint64_t y = static_cast<uint64_t>(b);
    // The commonest first, without the switch's table jump.
    if (op == Op::ADD) [[likely]]
        return static_cast<int64_t>(x + y);
    switch (op) {
    case Op::ADD: return static_cast<int64_t>(x + y);
    case Op::SUB: return static_cast<int64_t>(x - y);
    case Op::MUL: return static_cast<int64_t>(x * y);
    case Op::DIV: return b == -1 ? static_cast<int64_t>(0 - x) : a / b;
    case Op::MOD: return b == -1 ? 0 : a % b;
    default: return truncateToInteger(std::pow(static_cast<double>(a), static_cast<double>(b)));
    }
}

// A comparison of two integers as the comparison opcodes make it: by their
// double values, so that integers beyond 2^53 compare as they do there.
inline bool compareIntegers(Op op, int64_t a, int64_t b) {
    const double x = static_cast<double>(a);
    const double y = static_cast<double>(b);
    switch (op) {
    case Op::EQ: return x == y;
    case Op::NE: return x != y;
    case Op::LT: return x < y;
    case Op::GT: return x > y;
    case Op::LE: return x <= y;
    default: return x >= y;
    }
}

// A defined Integer: type, initialized and undefined share one word, read at once.
static_assert(offsetof(Value, type) == 0 && offsetof(Value, initialized) == 1 && offsetof(Value, undefined) == 2);
inline bool isPlainInteger(const Value& v) {
    uint32_t flags;
    std::memcpy(&flags, &v, sizeof flags);
    constexpr uint32_t integerInitialized = 0x000100; // type 0, initialized 1, undefined 0
    return (flags & 0xFFFFFF) == integerInitialized;
}

// ADD, SUB, MUL, DIV or MOD of two plain integers (no markers, no zero
// divisor) done in place on the top two stack values; false when the operands
// need the general rules. The result is a fresh Integer: no flags and no
// inactive payloads survive from the left operand.
inline bool integerFastPath(OperandStack& stack, Op op) {
    const size_t size = stack.size();
    if (size < 2) return false;
    Value& a = stack[size - 2];
    const Value& b = stack[size - 1];
    if (a.type != ValueType::Integer || b.type != ValueType::Integer || a.undefined || b.undefined) return false;
    if (b.intValue == 0 && (op == Op::DIV || op == Op::MOD)) return false;
    a.setPlainInteger(integerArithmetic(op, a.intValue, b.intValue));
    a.floatValue = 0.0;
    a.strValue.clear();
    stack.pop_back();
    return true;
}

} // namespace arithmetic
