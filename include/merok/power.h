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
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <new>
#include <streambuf>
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

// ---- The power's side of each call (nothing for a power's author to do).
//
// The interpreter may carry a C++ runtime of its own, apart from the one this
// module links. An exception must be caught by the runtime that threw it, and
// what the module writes to std::cout must join the interpreter's output in
// order. So the interpreter enters the module through the two functions
// below, which this header compiles into every power: they run on the
// module's side, with its runtime. A module without them is called directly.

// One call of an entry point or a registered function: exactly one of
// function, init, setChain, setError and logic is set, with its argument.
struct MerokEntryCall {
    uint32_t size = sizeof(MerokEntryCall); // both sides must have been built with the same header
    PowerFunction function = nullptr;
    MerokVM* vm = nullptr;
    void (*init)(RegisterFn) = nullptr;
    RegisterFn registerFunction = nullptr;
    void (*setChain)(ChainStoreFn) = nullptr;
    ChainStoreFn chainStore = nullptr;
    void (*setError)(ErrorFn) = nullptr;
    ErrorFn reportError = nullptr;
    const char* (*logic)(const char*, const char*) = nullptr;
    const char* command = nullptr;
    const char* argument = nullptr;
    const char* text = nullptr;    // what logic returned
    const char* failure = nullptr; // what() of the exception thrown, valid until the next call
};

enum MerokEntryResult : int32_t {
    MEROK_ENTRY_DONE = 0,
    MEROK_ENTRY_THREW = 1,         // a std::exception: failure is its what()
    MEROK_ENTRY_THREW_OTHER = 2,   // anything else
    MEROK_ENTRY_NOT_RUN = 3,       // the call was made with another header
};

// std::cout's text handed to the interpreter's output as it is written.
class MerokOutputForward : public std::streambuf {
public:
    void (*write)(const char* text, std::size_t size) = nullptr;
    void (*flush)() = nullptr;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        write(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0) write(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        flush();
        return 0;
    }
};

extern "C" {
MEROK_POWER_EXPORT __attribute__((used)) inline int32_t merok_run_entry(MerokEntryCall* call) noexcept {
    static std::string failure;
    if (!call || call->size != sizeof(MerokEntryCall)) return MEROK_ENTRY_NOT_RUN;
    try {
        if (call->function) call->function(call->vm);
        else if (call->init) call->init(call->registerFunction);
        else if (call->setChain) call->setChain(call->chainStore);
        else if (call->setError) call->setError(call->reportError);
        else if (call->logic) call->text = call->logic(call->command, call->argument);
        return MEROK_ENTRY_DONE;
    } catch (const std::exception& e) {
        try {
            const char* what = e.what();
            failure = what ? what : "";
        } catch (...) {
            failure.clear();
        }
        call->failure = failure.c_str();
        return MEROK_ENTRY_THREW;
    } catch (...) {
        return MEROK_ENTRY_THREW_OTHER;
    }
}

// hostOut is the interpreter's std::cout: when it is this module's too, the
// two share one runtime and nothing needs forwarding.
MEROK_POWER_EXPORT __attribute__((used)) inline void merok_share_output(const void* hostOut,
                                                                       void (*write)(const char*, std::size_t),
                                                                       void (*flush)()) noexcept {
    if (hostOut == static_cast<const void*>(&std::cout) || !write || !flush) return;
    // Never destroyed: this runtime flushes std::cout when the process ends,
    // after the module's own static objects are gone.
    static MerokOutputForward* forward = new (std::nothrow) MerokOutputForward;
    if (!forward) return;
    std::cout.flush();
    forward->write = write;
    forward->flush = flush;
    std::cout.rdbuf(forward);
}
}
