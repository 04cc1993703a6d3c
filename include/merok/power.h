// What a power (a native plug-in of Merok) is compiled against.
//
// A power is a shared module named NAME.power in a folder Merok searches for
// powers (powers beside the merok executable). A script loads it with two
// bare words (`load NAME`); the interpreter then calls, in this order:
//
//   merok_init(registerFunction)     required; register your functions here
//   merok_set_chain(chainStore)      optional; after merok_init has returned
//   merok_set_error(reportError)     optional; after merok_set_chain
//
// and, when a script runs `info NAME`, merok_logic("info", "").
//
// A registered function receives the machine as an opaque pointer and works
// on it only through the functions of namespace merok below. Its arguments
// were pushed in source order (the last one on top) and the machine pops
// nothing after the call: the function pops what it takes and pushes its
// result. A call written as a statement is printed (wrapped in a write), so a
// function that pushes nothing must be one of the names the language treats as
// void: close, drop, open, query, dbfetch, bulkinsert. A function used as the
// only value of a chain definition (`nums:n = f(3)`) leaves its values and
// then an Integer count.
//
// Stability. Stable, and kept source-compatible from release to release: the
// entry points and callback types, everything declared in namespace merok,
// the enumerators of ValueType and ErrCode. Not stable: the fields and layout
// of Value (read and make values only through the functions below), and every
// other header of the interpreter. A power is rebuilt with each interpreter
// version, with the same compiler and standard library: std::string,
// std::vector and Value cross the boundary as they are.
//
// The module must not link the interpreter's library: the functions below are
// resolved from the executable, which exports them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/error.h" // ErrCode only
#include "vm/value.h"   // Value and ValueType; use Value's fields through merok:: only

class MerokVM; // opaque to powers

namespace merok {

// ---- Values.
ValueType typeOf(const Value& v);
// An undefined marker stands for a missing value (an unset variable, a failed
// call); `write` prints nothing for it.
bool isUndefined(const Value& v);
bool isNumber(const Value& v);          // a defined Integer or Float
int64_t integerOf(const Value& v);      // Integer (and a File's handle number)
double floatOf(const Value& v);         // Float
double numberOf(const Value& v);        // Integer or Float, as a double
int32_t logicOf(const Value& v);        // Boolean: 0 FALSE, 1 TRUE, 2 MAYBE
std::string_view textOf(const Value& v); // String (and a Pointer's address text); valid while v lives
std::string toText(const Value& v);     // any value as the language writes it into text
Value makeInteger(int64_t v);
Value makeFloat(double v);
Value makeText(std::string text);
Value makeBoolean(int32_t logic);       // 0 FALSE, 1 TRUE, 2 MAYBE
Value makeUndefined();

// ---- The call being run.
// pop on an empty stack gives an undefined marker and does no harm.
Value pop(MerokVM* vm);
void push(MerokVM* vm, Value v);
// The source line of the call being run (0: none).
int32_t callLine(MerokVM* vm);
// Reports a run-time error (code is an ErrCode) at the call's line. Inside a
// guarded block (when:) it is recorded for the block's handlers instead.
void reportError(MerokVM* vm, int32_t code, const std::string& message);
// Creates the chain `name` when it does not exist, then appends the values:
// as plain elements when keys is empty, else as rows of keys.size() values.
void storeChain(MerokVM* vm, const std::string& name, const std::vector<Value>& values,
                const std::vector<std::string>& keys);
// Reads the chain `name`: its keys (empty for a plain chain) and its values
// in order, a record chain row by row with one value per key in keys' order
// (a field that is missing reads as an undefined marker). False, with both
// left empty, when there is no such chain.
bool readChain(MerokVM* vm, const std::string& name, std::vector<Value>& values,
               std::vector<std::string>& keys);

// ---- The session.
// The arguments written after the script's path (`merok run.mrk a b`: "a", "b").
const std::vector<std::string>& scriptArguments(MerokVM* vm);
// True once the user asked to stop the run (Ctrl+C in the shell). A function
// that waits or works long asks often and returns early when it is set.
bool interrupted(MerokVM* vm);
// Ends the session with status (0 to 255; other values are taken modulo 256):
// the run stops after this call and the process ends as at the end of a
// script, output flushed and open files handled as then.
void quit(MerokVM* vm, int32_t status);

} // namespace merok

// ---- The entry protocol.
// A function a power registers.
using PowerFunction = void (*)(MerokVM* vm);

// Enters fn under name (copied); a later registration of the name replaces it.
// A name ending in "_N" (N decimal digits) is reached by calls of the name with
// N arguments that find no script function of that name.
using RegisterFn = void (*)(const char* name, PowerFunction fn);

// The callbacks of the original protocol, still handed over for powers that
// keep them; merok::storeChain and merok::reportError do the same.
// chainStore's first argument is the machine the power function was given.
using ChainStoreFn = void (*)(void* vm, const std::string& name, std::vector<Value> values,
                              std::vector<std::string> keys);
// The run-time reporter: code is an ErrCode, line <= 0 prints no line.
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
