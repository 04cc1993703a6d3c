// The compiled program: instructions, and the records the compiler fills for
// the machine (function and modifier tables).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "vm/opcodes.h"

struct Instruction {
    int32_t opcode = 0;
    int32_t operand = 0;
    int32_t operand2 = 0; // the source line for opcodes that report (0 = none)
    bool local = false;   // operand is relative to the current frame's base slot
    int32_t operand3 = 0; // CHAIN_QUERY: address of the filter block
    std::string text;     // a name (LOAD, STORE, HINT_WRITE)
    bool flag = false;    // STORE: constant; ADDRESS_OF: store through; CHAIN_QUERY: has filter

    Instruction() = default;
    Instruction(Op op, int32_t operand = 0, int32_t operand2 = 0)
        : opcode(static_cast<int32_t>(op)), operand(operand), operand2(operand2) {}
    Op op() const { return static_cast<Op>(opcode); }
};

// Slot operand that tells LOAD to resolve its text by name at run time.
constexpr int32_t BY_NAME_SLOT = 9999;

// A user function or chain method. Keyed by "name_arity", or "chain:n:method".
struct FunctionEntry {
    int32_t address = 0;                 // first instruction of the body
    std::vector<std::string> params;     // parameter names; their number is the arity
    std::vector<int32_t> paramSlots;     // offset of each parameter from the frame base
    int32_t localCount = 0;              // local slots the body uses
};

// A modifier: addresses of its before and after parts (negative = missing).
struct ModifierEntry {
    int32_t beforeAddress = -1;
    int32_t afterAddress = -1;
};

// Ordered: an arity mismatch reports the first entry of the name in table order.
using FunctionTable = std::map<std::string, FunctionEntry>;
using ModifierTable = std::unordered_map<std::string, ModifierEntry>;
