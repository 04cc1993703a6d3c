// adr(x) and adr(x, v): pointers to variable slots; val(p) follows one. Here
// the built-ins are installed on the machine: these, the chain built-ins and
// JSON.
#include "builtins/builtfun.h"
#include "builtins/json.h"
#include "vm/vm.h"

namespace {

void addressOf(MerokVM& vm, const Instruction& in, void*) {
    // An element name the compiler could not bind is found by name, made when
    // it is new, as adr makes any new name.
    const int64_t index = MerokVM::foundByName(in) ? vm.slotByName(vm.program->name(in.operand2))
                                                   : static_cast<int64_t>(in.operand) +
                                                         (in.local && !vm.frames.empty() ? vm.frames.back().baseSlot : 0);
    if (index < 0) {
        if (!in.storeThrough) vm.push(Value::marker());
        return vm.stopRun();
    }
    Value* slot = vm.slotAt(index);
    if (!slot) {
        if (!in.storeThrough) vm.push(Value::marker());
        return;
    }
    if (!in.storeThrough) {
        Value pointer;
        pointer.type = ValueType::Pointer;
        pointer.initialized = true;
        pointer.strValue = BuiltinFunctions::pointerText(static_cast<int32_t>(index));
        vm.push(std::move(pointer));
        return;
    }
    Value v = vm.pop();
    if (slot->type != ValueType::Pointer) {
        vm.reporter.runtime(INVALID_OPERATION, in.line, " target is not a pointer");
        return;
    }
    // A pointer that designates no slot of this machine stores nothing.
    const int32_t target = BuiltinFunctions::pointedSlot(slot->strValue.str());
    if (target < 0) return;
    Value& dest = vm.slots[static_cast<size_t>(target)];
    // A constant is as safe from a store through a pointer as from an
    // assignment; and the target's own flag stays, whatever v's says.
    if (dest.initialized && dest.isConst) {
        vm.reporter.runtime(INVALID_OPERATION, in.line, "Cannot reassign constant variable");
        return;
    }
    dest.type = v.type;
    dest.intValue = v.intValue;
    dest.floatValue = v.floatValue;
    dest.logicValue = v.logicValue;
    dest.strValue = v.strValue;
    dest.initialized = true;
    dest.undefined = false;
}

void followPointer(MerokVM& vm, const Instruction&, void*) { BuiltinFunctions::val(vm, vm.pop()); }

void chainBuiltin(MerokVM& vm, const Instruction& in, void*) { runChainBuiltin(vm, in); }

void jsonOp(MerokVM& vm, const Instruction& in, void*) { executeJsonOp(vm, in); }

} // namespace

void installBuiltins(MerokVM& vm) {
    vm.installHandler(Op::ADDRESS_OF, addressOf);
    vm.installHandler(Op::VAL, followPointer);
    for (Op op : {Op::CHAIN_LEN, Op::CHAIN_SORT, Op::CHAIN_MERGE, Op::CHAIN_UNIQUE, Op::CHAIN_SUM, Op::CHAIN_AVG,
                  Op::CHAIN_MAX, Op::CHAIN_MIN, Op::CHAIN_CONTAINS, Op::CHAIN_INDEX_OF, Op::CHAIN_REVERSE,
                  Op::CHAIN_JOIN})
        vm.installHandler(op, chainBuiltin);
    for (Op op : {Op::PARSE_JSON, Op::TO_JSON, Op::JSON_PRETTY}) vm.installHandler(op, jsonOp);
}
