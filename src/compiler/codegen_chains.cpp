#include "compiler/compiler.h"

void Compiler::genChainNode(ASTNode*, std::vector<Instruction>&) {}
