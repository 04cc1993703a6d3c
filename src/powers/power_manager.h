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

    Reporter& reporter;

private:
    std::map<std::string, PowerFunction> functions;
    std::map<std::string, std::string> functionPowers;
    std::map<std::string, void*> modules; // the powers loaded, by name
    std::string loading;                  // the power whose entry points are being called
};

// Installs the registry's functions as the machine's powers (POWER_CALL, and
// calls no script function answers).
void installPowers(MerokVM& vm, PowerRegistry& powers);

void reportPowerFailure(Reporter& reporter, const std::string& power, const std::string& entry, int32_t line,
                        const char* what);

// Runs code of a power. A C++ exception it throws ends there: it is reported
// as INVALID_OPERATION naming the power and the entry point, and the result
// is false.
template <class Call>
bool guardPowerCall(Reporter& reporter, const std::string& power, const std::string& entry, int32_t line,
                    Call&& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        reportPowerFailure(reporter, power, entry, line, e.what());
    } catch (...) {
        reportPowerFailure(reporter, power, entry, line, "an unknown exception");
    }
    return false;
}
