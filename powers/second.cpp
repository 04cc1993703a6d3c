// second: a power with functions and no information text (no merok_logic).
// It also registers add, so that loading it after testpower replaces
// testpower's add: the last registration of a name wins.
#include "merok/power.h"

namespace {

// twice(n): 2 * n for an Integer, else an undefined marker.
void twice(MerokVM* vm) {
    Value n = vm->pop();
    if (n.type == ValueType::Integer && !n.undefined)
        vm->push(Value::integer(static_cast<int64_t>(static_cast<uint64_t>(n.intValue) * 2u)));
    else
        vm->push(Value::marker());
}

// add(a, b): joins the two values as text, "a+b".
void add(MerokVM* vm) {
    Value b = vm->pop();
    Value a = vm->pop();
    vm->push(Value::string(valueToString(a) + "+" + valueToString(b)));
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    registerFunction("twice", twice);
    registerFunction("add", add);
}
