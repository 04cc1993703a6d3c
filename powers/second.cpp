// second: a power with functions and no information text (no merok_logic).
// It also registers add, so that loading it after testpower replaces
// testpower's add: the last registration of a name wins.
#include "merok/power.h"

namespace {

// twice(n): 2 * n for an Integer, else an undefined marker.
void twice(MerokVM* vm) {
    Value n = merok::pop(vm);
    if (merok::typeOf(n) == ValueType::Integer && !merok::isUndefined(n))
        merok::push(vm, merok::makeInteger(static_cast<int64_t>(static_cast<uint64_t>(merok::integerOf(n)) * 2u)));
    else
        merok::push(vm, merok::makeUndefined());
}

// add(a, b): joins the two values as text, "a+b".
void add(MerokVM* vm) {
    Value b = merok::pop(vm);
    Value a = merok::pop(vm);
    merok::push(vm, merok::makeText(merok::toText(a) + "+" + merok::toText(b)));
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    registerFunction("twice", twice);
    registerFunction("add", add);
}
