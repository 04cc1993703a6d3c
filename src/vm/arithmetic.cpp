// What the operators do with values: arithmetic and concatenation, negation,
// comparisons, and the tri-state logic that every condition goes through.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "vm/arithmetic.h"
#include "vm/vm.h"

namespace {

using enum Op;
using arithmetic::integerArithmetic;

double asDouble(const Value& v) {
    return v.type == ValueType::Float ? v.floatValue : static_cast<double>(v.intValue);
}

// The text an operand contributes to a concatenation.
void appendConcatText(std::string& out, const Value& v) {
    if (v.type == ValueType::String) {
        out += v.strValue.str();
    } else if (v.type == ValueType::Float) {
        out += formatFloat(v.floatValue);
    } else {
        // A 64-bit integer takes at most 20 characters with its sign, so the buffer is large
        // enough and to_chars needs no error check.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v.intValue).ptr);
    }
}

Value integerResult(Op op, int64_t a, int64_t b) {
    // A Pointer or File divisor passes the zero test by its float field; a
    // zero integer field must still not reach the division.
    if (b == 0 && (op == DIV || op == MOD)) return Value::string("INFINITE");
    return Value::integer(integerArithmetic(op, a, b));
}

Value floatResult(Op op, double a, double b) {
    switch (op) {
    case ADD: return Value::floating(a + b);
    case SUB: return Value::floating(a - b);
    case MUL: return Value::floating(a * b);
    case DIV: return Value::floating(a / b);
    case MOD: return Value::floating(std::fmod(a, b));
    default: return Value::floating(std::pow(a, b));
    }
}

// The order of the tests matters. An undefined operand comes first and passes its text on in a new
// marker without raising another error; the left one wins when both are undefined. Booleans are
// refused before Strings are looked at, so a Boolean cannot be joined to a String either.
Value arithmeticResult(MerokVM& vm, Op op, const Value& a, const Value& b) {
    if (a.undefined) return Value::marker(a.strValue);
    if (b.undefined) return Value::marker(b.strValue);
    if (a.type == ValueType::Boolean || b.type == ValueType::Boolean) {
        vm.raiseToHandlers(INVALID_OPERATION, 0, "Cannot perform arithmetic on boolean");
        return Value::marker();
    }
    const bool text = a.type == ValueType::String || b.type == ValueType::String;
    // One String is enough to make ADD a concatenation: "n" and 5 give "n5".
    if (text && op == ADD) {
        std::string joined;
        appendConcatText(joined, a);
        appendConcatText(joined, b);
        return Value::string(std::move(joined));
    }
    if (text) {
        vm.raiseToHandlers(INVALID_OPERATION, 0, "Cannot perform arithmetic on string");
        return Value::marker();
    }
    // A zero divisor gives a String and raises no error, so the result goes on by the String
    // rules: 5.0 / 0.0 + 1 ends as "INFINITE1", while 5.0 / 0.0 - 1 raises an error.
    if (op == DIV || op == MOD) {
        const bool zero = b.type == ValueType::Integer ? b.intValue == 0 : b.floatValue == 0.0;
        if (zero) return Value::string("INFINITE");
    }
    if (a.type == ValueType::Float || b.type == ValueType::Float) return floatResult(op, asDouble(a), asDouble(b));
    return integerResult(op, a.intValue, b.intValue);
}

// The decimal of intValue for everything but a String: the text a comparison sees.
std::string_view comparisonText(const Value& v, char (&digits)[24]) {
    if (v.type == ValueType::String) return v.strValue.str();
    return std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v.intValue).ptr);
}

bool ordered(Op op, int order) {
    switch (op) {
    case EQ: return order == 0;
    case NE: return order != 0;
    case LT: return order < 0;
    case GT: return order > 0;
    case LE: return order <= 0;
    default: return order >= 0;
    }
}

bool compareValues(Op op, const Value& a, const Value& b) {
    if (a.type == ValueType::Boolean || b.type == ValueType::Boolean) {
        // Booleans are only equal or not; a non-Boolean side brings its logicValue field.
        if (op == EQ) return a.logicValue == b.logicValue;
        if (op == NE) return a.logicValue != b.logicValue;
        // LT, GT, LE and GE end here without an error, so even LE on two equal Booleans is false.
        return false;
    }
    // One String makes this a comparison of texts, character by character: the Integer 10 equals
    // "10" but is less than "9".
    if (a.type == ValueType::String || b.type == ValueType::String) {
        char left[24];
        char right[24];
        int order = comparisonText(a, left).compare(comparisonText(b, right));
        return ordered(op, order);
    }
    const double x = asDouble(a);
    const double y = asDouble(b);
    switch (op) {
    case EQ: return x == y;
    case NE: return x != y; // also TRUE when either side is NaN
    case LT: return x < y;
    case GT: return x > y;
    case LE: return x <= y;
    default: return x >= y;
    }
}

} // namespace

void MerokVM::executeArithmetic(MerokVM& vm, const Instruction& in) {
    OperandStack& stack = vm.stack;
    const Op op = in.op;
    if (arithmetic::integerFastPath(stack, op)) return;
    const size_t size = stack.size();
    // With fewer than two operands the instruction leaves the stack as it is, whereas opCompare
    // and opLogic fill in defaults.
    if (size < 2) return;
    Value& a = stack[size - 2];
    const Value& b = stack[size - 1];
    Value result = arithmeticResult(vm, op, a, b);
    a = std::move(result);
    stack.pop_back();
}

// Works in place, so the value keeps its type. The integer is negated as unsigned, where wrapping
// is defined: the smallest 64-bit integer has no positive counterpart and comes out unchanged,
// while a signed negation of it would be undefined behaviour.
void MerokVM::opNegate() {
    if (stack.empty()) stack.emplace_back(); // pop() of an empty stack: a default value
    Value& a = stack.back();
    if (a.type == ValueType::Float)
        a.floatValue = -a.floatValue;
    else
        a.intValue = static_cast<int64_t>(0 - static_cast<uint64_t>(a.intValue));
}

// A missing operand is put in at the bottom of the stack, so a lone value stays the right operand
// and is compared with a default on its left.
void MerokVM::opCompare(const Instruction& in) {
    while (stack.size() < 2) stack.emplace(stack.begin()); // missing operands pop as defaults
    const size_t size = stack.size();
    const bool result = compareValues(in.op, stack[size - 2], stack[size - 1]);
    stack.pop_back();
    stack.back() = Value::boolean(result ? 1 : 0);
}

void MerokVM::opLogic(const Instruction& in) {
    const int32_t line = in.line;
    if (in.op == NOT) {
        if (stack.empty()) stack.emplace_back();
        // An operand that toTriState refuses reads as 0, so NOT 5 reports the mismatch and still
        // leaves 1.
        const bool isTrue = toTriState(stack.back(), line) == 1;
        stack.back() = Value::boolean(isTrue ? 0 : 1);
        return;
    }
    while (stack.size() < 2) stack.emplace(stack.begin());
    const size_t size = stack.size();
    // Both operands are converted even when the left one settles the answer, so 0 AND 5 still
    // reports the 5.
    const int32_t a = toTriState(stack[size - 2], line); // the left operand is read first
    const int32_t b = toTriState(stack[size - 1], line);
    const bool result = in.op == AND ? (a == 1 && b == 1) : (a == 1 || b == 1);
    stack.pop_back();
    stack.back() = Value::boolean(result ? 1 : 0);
}

// Gives the logic operators a number to test. A Boolean passes its logicValue through unchanged,
// so callers must compare with 1 and not with non-zero. An Integer or Float has to be exactly 0 or
// 1. Whatever else comes in, the String "1" included, is reported and read as 0, and evaluation
// goes on.
int32_t MerokVM::toTriState(const Value& v, int32_t line) {
    switch (v.type) {
    case ValueType::Boolean: return v.logicValue;
    case ValueType::Integer:
        if (v.intValue == 0 || v.intValue == 1) return static_cast<int32_t>(v.intValue);
        reporter.runtime(TYPE_MISMATCH, line,
                            "expected a boolean value (0 or 1), got " + std::to_string(v.intValue));
        return 0;
    case ValueType::Float:
        if (v.floatValue == 0.0) return 0;
        if (v.floatValue == 1.0) return 1;
        reporter.runtime(TYPE_MISMATCH, line,
                            "expected a boolean value (0.0 or 1.0), got a non-boolean float");
        return 0;
    default:
        reporter.runtime(TYPE_MISMATCH, line, "expected a boolean value (0 or 1)");
        return 0;
    }
}
