// The instruction listing behind `merok --dump`: one line per instruction, so
// that the code a construct compiles to can be read and tuned.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>

#include "vm/program.h"

// One instruction: address, opcode name (the number for one without a name),
// operand, operand2 where the opcode has a second operand (else the line),
// operand3, the local and flag switches, and the variable name it carries.
std::string disassembleInstruction(const Instruction& in, const Program& program, std::size_t address);

// A heading, then every instruction of the program in address order.
void disassemble(std::ostream& out, const Program& program);
