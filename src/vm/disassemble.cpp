#include "vm/disassemble.h"

#include <cstdio>

#include "vm/fuse.h"

namespace {

constexpr const char* HEADING = " addr  opcode                  operand  op2/line  operand3  LF  text";

bool isSecondOperand(OperandKind kind) { return kind != OperandKind::None && kind != OperandKind::Name; }

} // namespace

std::string disassembleInstruction(const Instruction& in, const Program& program, std::size_t address) {
    const int32_t opcode = static_cast<int32_t>(in.op);
    char number[16];
    const char* name = opcodeName(opcode);
    if (!name) {
        std::snprintf(number, sizeof number, "%d", opcode);
        name = number;
    }
    const OperandKinds kinds = operandKinds(in.op);
    const int32_t second = isSecondOperand(kinds.operand2) ? in.operand2 : in.line;
    const bool flagged = in.constant || in.storeThrough || in.wide;
    // L: the slot operand is frame-relative; F: the opcode's flag is set.
    char line[128];
    // A variable found by name has no slot: its operand shows as "*".
    char operand[16];
    if (in.byName) std::snprintf(operand, sizeof operand, "%8s", "*");
    else std::snprintf(operand, sizeof operand, "%8d", in.operand);
    std::snprintf(line, sizeof line, "%5zu  %-22s %s  %8d  %8d  %c%c", address, name, operand, second,
                  in.operand3, in.local ? 'L' : '-', flagged ? 'F' : '-');
    std::string text(line);
    int32_t variable = NO_NAME;
    if (kinds.operand == OperandKind::Name) variable = in.operand;
    if (kinds.operand2 == OperandKind::Name) variable = in.operand2;
    if (variable != NO_NAME) text.append("  ").append(program.name(variable));
    return text;
}

void disassemble(std::ostream& out, const Program& program) {
    const std::vector<uint8_t> codes = fuseProgram(program.code, program.stringConstants);
    out << HEADING << '\n';
    for (std::size_t address = 0; address < program.code.size(); ++address) {
        out << disassembleInstruction(program.code[address], program, address);
        // Where the machine runs a sequence as one fused instruction (when its
        // conditions hold at run time).
        if (const char* fused = fusedName(codes[address])) out << "  [" << fused << ']';
        out << '\n';
    }
}
