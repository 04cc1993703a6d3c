// thrower: a power whose code throws C++ exceptions. boom() throws a standard
// exception, boomany() something that is none. badinit.cpp builds the same
// code with its names prefixed and a merok_init that throws.
#include <stdexcept>

#ifndef THROWER_PREFIX
#define THROWER_PREFIX ""
#define THROWER_INIT_FAILS 0
#endif

#include "merok/power.h"

namespace {

void boom(MerokVM*) { throw std::runtime_error("bang"); }

void boomany(MerokVM*) { throw 42; }

void fine(MerokVM* vm) { merok::push(vm, merok::makeInteger(7)); }

} // namespace

void merok_init(RegisterFn registerFunction) {
    registerFunction(THROWER_PREFIX "boom", boom);
    registerFunction(THROWER_PREFIX "boomany", boomany);
    registerFunction(THROWER_PREFIX "fine", fine);
    if (THROWER_INIT_FAILS) throw std::logic_error("init broke");
}
