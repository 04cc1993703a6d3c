/*
 * Defines executeInspector with an empty body, so calling it has no effect.
 */
#include "vm/inspect.h"

#include "vm/vm.h"

void executeInspector(MerokVM&, const Instruction&) {}
