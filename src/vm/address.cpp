// adr(x) and adr(x, v): pointers to variable slots.
#include "builtins/builtfun.h"
#include "vm/vm.h"

void MerokVM::opAddressOf(const Instruction& in) {
    // An element name the compiler could not bind is found by name, made when
    // it is new, as adr makes any new name.
    const int64_t index = foundByName(in) ? slotByName(in.text)
                                          : static_cast<int64_t>(in.operand) +
                                                (in.local && !frames.empty() ? frames.back().baseSlot : 0);
    if (index < 0) {
        if (!in.flag) push(Value::marker());
        return stopRun();
    }
    Value* slot = slotAt(index);
    if (!slot) {
        if (!in.flag) push(Value::marker());
        return;
    }
    if (!in.flag) {
        Value pointer;
        pointer.type = ValueType::Pointer;
        pointer.initialized = true;
        pointer.strValue = BuiltinFunctions::pointerText(static_cast<int32_t>(index));
        push(std::move(pointer));
        return;
    }
    Value v = pop();
    if (slot->type != ValueType::Pointer) {
        MerokError::runtime(INVALID_OPERATION, in.operand2, " target is not a pointer");
        return;
    }
    // A pointer that designates no slot of this machine stores nothing.
    const int32_t target = BuiltinFunctions::pointedSlot(slot->strValue.str());
    if (target < 0) return;
    Value& dest = slots[static_cast<size_t>(target)];
    // A constant is as safe from a store through a pointer as from an
    // assignment; and the target's own flag stays, whatever v's says.
    if (dest.initialized && dest.isConst) {
        MerokError::runtime(INVALID_OPERATION, in.operand2, "Cannot reassign constant variable");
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
