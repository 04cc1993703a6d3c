#include "compiler/compiler.h"

void Compiler::genControl(ASTNode*, std::vector<Instruction>&) {}
