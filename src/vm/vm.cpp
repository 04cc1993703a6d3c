#include "vm/vm.h"

const char* const MEMORY_LIMIT_MESSAGE =
    "Memory limit exceeded (20000 variables/chain elements max). Program stopped.";

MerokVM::MerokVM() {}
void MerokVM::execute(const std::vector<Instruction>&) {}
Value MerokVM::pop() {
    if (stack.empty()) return Value();
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
}
Value MerokVM::peek() { return stack.empty() ? Value() : stack.back(); }
int32_t MerokVM::allocSlot(const std::string&) { return -1; }
void MerokVM::bindName(const std::string&, int32_t) {}
int32_t MerokVM::toTriState(const Value&, int32_t) { return 0; }
void MerokVM::executePrint(MerokVM&, const Instruction&) {}
void MerokVM::executeArithmetic(MerokVM&, const Instruction&) {}
const std::string& MerokVM::stringConstant(int32_t index) const {
    static const std::string empty;
    if (!stringConstants || index < 0 || index >= (int32_t)stringConstants->size()) return empty;
    return (*stringConstants)[index];
}
double MerokVM::floatConstant(int32_t index) const {
    if (!floatConstants || index < 0 || index >= (int32_t)floatConstants->size()) return 0.0;
    return (*floatConstants)[index];
}
int64_t MerokVM::intConstant(int32_t index) const {
    if (!intConstants || index < 0 || index >= (int32_t)intConstants->size()) return 0;
    return (*intConstants)[index];
}
