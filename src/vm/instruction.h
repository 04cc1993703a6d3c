// One instruction of a compiled program. What each operand field holds is
// given by the opcode's columns in vm/opcodes.h; texts live in the program's
// tables (vm/program.h), never in the instruction.
#pragma once
#include <cstdint>

#include "vm/opcodes.h"

// A Name operand that names nothing.
constexpr int32_t NO_NAME = -1;

struct Instruction {
    Op op = Op::PUSH_INT;
    // The flags, each meaningful for the opcodes named.
    bool local = false;        // LOAD, STORE, ADD_TO_SLOT, ADDRESS_OF: the slot is frame-relative
    // LOAD, STORE, INSPECT_VAR, ADDRESS_OF: the variable is the global named
    // names[operand2], found when the instruction runs; operand is unused.
    // Every slot number, 9999 too, is an ordinary slot.
    bool byName = false;
    bool constant = false;     // STORE: declares the variable constant
    bool storeThrough = false; // ADDRESS_OF: stores the popped value through the pointer slot
    bool wide = false;         // CASE_INT, CASE_RANGE: the labels are intConstants[operand] (and [operand2])
    int32_t operand = 0;
    int32_t operand2 = 0;
    int32_t operand3 = 0;
    int32_t line = 0; // the source line reports give (0 = none)

    Instruction() = default;
    // A Name operand starts out naming nothing.
    Instruction(Op op, int32_t operand = 0, int32_t line = 0)
        : op(op), operand(operand), operand2(operandKinds(op).operand2 == OperandKind::Name ? NO_NAME : 0),
          line(line) {}
};
