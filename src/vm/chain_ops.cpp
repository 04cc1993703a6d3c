#include "vm/vm.h"

void MerokVM::opChainDefine(const Instruction&) {}
void MerokVM::opChainReassign(const Instruction&) {}
void MerokVM::opChainPrint(const Instruction&) {}
void MerokVM::opDefineNamed(const Instruction&) {}
void MerokVM::opChainGetField(const Instruction&) {}
void MerokVM::opChainGetIndex(const Instruction&) {}
void MerokVM::opChainSetIndex(const Instruction&) {}
void MerokVM::opChainSetIndexField(const Instruction&) {}
void MerokVM::opChainGetIndexField(const Instruction&) {}
void MerokVM::opChainBuiltin(const Instruction&) {}
