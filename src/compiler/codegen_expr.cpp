#include "compiler/compiler.h"

void Compiler::genLiteral(ASTNode*, std::vector<Instruction>&) {}
void Compiler::genVariable(ASTNode*, std::vector<Instruction>&) {}
void Compiler::genOperation(ASTNode*, std::vector<Instruction>&) {}
void Compiler::genStore(ASTNode*, std::vector<Instruction>&) {}
void Compiler::genWrite(ASTNode*, std::vector<Instruction>&) {}
void Compiler::genSimpleStatement(ASTNode*, std::vector<Instruction>&) {}
