// The instruction listing behind `merok --dump`: one line per instruction, so
// that the code a construct compiles to can be read and tuned.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "vm/instruction.h"

// One instruction: address, opcode name (the number for one without a name),
// operand, operand2 (the line for opcodes that report), operand3, the local
// and flag switches, and the text.
std::string disassembleInstruction(const Instruction& in, size_t address);

// A heading, then every instruction of program in address order.
void disassemble(std::ostream& out, const std::vector<Instruction>& program);
