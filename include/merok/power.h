// What a power (a native plug-in of Merok) is compiled against.
//
// A power is a shared module named NAME.power in the folder powers beside the
// merok executable. A script loads it with two bare words (`load NAME`); the
// interpreter then calls, in this order:
//
//   merok_init(registerFunction)     required; register your functions here
//   merok_set_chain(chainStore)      optional; after merok_init has returned
//   merok_set_error(reportError)     optional; after merok_set_chain
//
// and, when a script runs `info NAME`, merok_logic("info", "").
//
// A registered function receives the machine and nothing else. Its arguments
// were pushed in source order (the last one on top) and the machine pops
// nothing after the call: the function pops what it takes and pushes its
// result. A call written as a statement is printed (wrapped in a write), so a
// function that pushes nothing must be one of the names the language treats as
// void: close, drop, open, query, dbfetch, bulkinsert. A function used as the
// only value of a chain definition (`nums:n = f(3)`) leaves its values and
// then an Integer count.
//
// The module is built with the same compiler, standard library and flags as
// the interpreter and must not link the interpreter's library: every machine
// symbol it uses is resolved from the executable, which exports them. Strings,
// vectors and Values cross the boundary as they are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "diag/error.h"
#include "vm/value.h"
#include "vm/vm.h"

// A function a power registers.
using PowerFunction = void (*)(MerokVM* vm);

// Enters fn under name (copied); a later registration of the name replaces it.
using RegisterFn = void (*)(const char* name, PowerFunction fn);

// Creates the chain `name` when it does not exist, then appends the values:
// as plain elements when keys is empty, else as rows of keys.size() values.
// The first argument is the machine the power function was given.
using ChainStoreFn = void (*)(void* vm, const std::string& name, std::vector<Value> values,
                              std::vector<std::string> keys);

// The interpreter's run-time reporter itself: code is an ErrCode, line <= 0
// prints no line. Inside a guarded block (when:) the error is recorded for the
// block's handlers instead of printed. MerokVM::powerCallLine holds the line
// of the call being run.
using ErrorFn = void (*)(int32_t code, int32_t line, const std::string& message);

#define MEROK_POWER_EXPORT __attribute__((visibility("default")))

// The entry points, looked up by these exact names. Define the ones you need
// with exactly these signatures (this declaration gives them C linkage).
extern "C" {
MEROK_POWER_EXPORT void merok_init(RegisterFn registerFunction);
MEROK_POWER_EXPORT void merok_set_chain(ChainStoreFn chainStore);
MEROK_POWER_EXPORT void merok_set_error(ErrorFn reportError);
// Lines "Label|text" of the returned text are shown by `info`; the text stays
// the power's (the interpreter never frees it). Null when there is nothing.
MEROK_POWER_EXPORT const char* merok_logic(const char* command, const char* argument);
}
