#include "vm/vm.h"

void MerokVM::opCall(const Instruction&, int32_t) {}
void MerokVM::opReturn(int32_t) {}
void MerokVM::opReturnVoid(int32_t) {}
void MerokVM::opMethodCall(const Instruction&, int32_t) {}
void MerokVM::opMethodCallIndexed(const Instruction&, int32_t) {}
void MerokVM::opModifierHook(const Instruction&, int32_t) {}
