#include "compiler/compiler.h"

#include "parser/parser.h"

std::vector<Instruction> Compiler::compile(const std::vector<Token>&) { return {Instruction(Op::HALT)}; }
int32_t Compiler::getVarId(const std::string&) { return 0; }
void Compiler::generateCode(ASTNode*, std::vector<Instruction>&) {}
void Compiler::generateBlock(ASTNode*, std::vector<Instruction>&) {}
void Compiler::renameVars(ASTNode*, const std::string&, const std::set<std::string>&) {}
int32_t Compiler::addStringConstant(const std::string& text) {
    stringConstants.push_back(text);
    return static_cast<int32_t>(stringConstants.size() - 1);
}
void Compiler::relocateJumps(std::vector<Instruction>&, std::size_t, int32_t) {}
