// The powers (native plug-ins) a session loaded and the functions they
// registered.
#pragma once
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "parser/power_names.h"

class MerokVM;
class Reporter;
struct MerokEntryCall;

using PowerFunction = void (*)(MerokVM*);

class PowerRegistry final : public PowerNames {
public:
    explicit PowerRegistry(Reporter& reporter) : reporter(reporter) {}
    PowerRegistry(const PowerRegistry&) = delete;
    PowerRegistry& operator=(const PowerRegistry&) = delete;

    // Loads NAME.power beside the executable, once; its functions are
    // registered here from then on.
    void load(const std::string& name) override;
    bool isLoaded(const std::string& name) const override { return modules.count(name) != 0; }
    bool isFunction(const std::string& name) const override { return functions.count(name) != 0; }
    // The power's information text, or nullptr (no such power, or no text).
    const char* queryInfo(const std::string& name) const;

    PowerFunction findFunction(const std::string& name) const;
    // A null function is not entered: calls of the name would parse as power
    // calls and do nothing.
    void registerFunction(const std::string& name, PowerFunction fn) {
        if (!fn) return;
        functions[name] = fn;
        functionPowers[name] = loading;
    }
    // The power that registered a function ("" when none is known).
    const std::string& powerOf(const std::string& function) const;
    // Runs code of a power: an entry point or a registered function, as call
    // says, on the power's side (its merok_run_entry), so that the power's
    // own C++ runtime catches what it throws. An exception ends the call
    // there: it is reported as INVALID_OPERATION naming the power and the
    // entry point, and the result is false.
    bool run(const std::string& power, const std::string& entry, int32_t line, MerokEntryCall& call) const;

    Reporter& reporter;

private:
    std::map<std::string, PowerFunction> functions;
    std::map<std::string, std::string> functionPowers;
    std::map<std::string, void*> modules; // the powers loaded, by name
    // Each power's merok_run_entry; one built without it is run through the
    // interpreter's own copy, as if it were the interpreter's code.
    std::map<std::string, int32_t (*)(MerokEntryCall*) noexcept> runners;
    std::string loading;                  // the power whose entry points are being called
};

// Installs the registry's functions as the machine's powers (POWER_CALL, and
// calls no script function answers).
void installPowers(MerokVM& vm, PowerRegistry& powers);

// A failure of the interpreter (out of memory) inside a function a power
// called must not be thrown into the power, whose runtime may be another one:
// the function notes it and gives a neutral result, and the failure is
// reported when the power's entry returns, as if it had been thrown there.
void noteHostFailure(const char* what) noexcept;
template <class Result, class Body>
Result hostSide(Result neutral, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        noteHostFailure(e.what());
    } catch (...) {
        noteHostFailure(nullptr);
    }
    return neutral;
}
template <class Body>
void hostSide(Body&& body) noexcept {
    hostSide(0, [&] {
        body();
        return 0;
    });
}
