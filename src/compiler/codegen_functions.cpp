#include "compiler/compiler.h"

void Compiler::genFunctionNode(ASTNode*, std::vector<Instruction>&) {}
