#include "vm/vm.h"

void MerokVM::opChainQuery(const Instruction&, const std::vector<Instruction>&) {}
