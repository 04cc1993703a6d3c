#include "vm/disassemble.h"

#include <cstdio>

#include "vm/fuse.h"

namespace {

constexpr const char* HEADING = " addr  opcode                  operand  op2/line  operand3  LF  text";

} // namespace

std::string disassembleInstruction(const Instruction& in, size_t address) {
    char number[16];
    const char* name = opcodeName(in.opcode);
    if (!name) {
        std::snprintf(number, sizeof number, "%d", in.opcode);
        name = number;
    }
    // L: the slot operand is frame-relative; F: the opcode's flag is set.
    char line[128];
    std::snprintf(line, sizeof line, "%5zu  %-22s %8d  %8d  %8d  %c%c", address, name, in.operand,
                  in.operand2, in.operand3, in.local ? 'L' : '-', in.flag ? 'F' : '-');
    std::string text(line);
    if (!in.text.empty()) text.append("  ").append(in.text);
    return text;
}

void disassemble(std::ostream& out, const std::vector<Instruction>& program) {
    const std::vector<uint8_t> codes = fuseProgram(program);
    out << HEADING << '\n';
    for (size_t address = 0; address < program.size(); ++address) {
        out << disassembleInstruction(program[address], address);
        // Where the machine runs a sequence as one fused instruction (when its
        // conditions hold at run time).
        if (const char* fused = fusedName(codes[address])) out << "  [" << fused << ']';
        out << '\n';
    }
}
