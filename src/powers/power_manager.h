// The process-wide registry of loaded powers (native plug-ins) and the
// functions they registered.
#pragma once
#include <cstdint>
#include <exception>
#include <map>
#include <string>

class MerokVM;

using PowerFunction = void (*)(MerokVM*);

class PowerManager {
public:
    static PowerManager& getInstance();

    void load(const std::string& name);
    // The power's information text, or nullptr (no such power, or no text).
    const char* queryInfo(const std::string& name);

    bool hasFunction(const std::string& name) const { return functions.count(name) != 0; }
    bool hasModule(const std::string& name) const { return modules.count(name) != 0; }
    PowerFunction findFunction(const std::string& name) const;

    void registerFunction(const std::string& name, PowerFunction fn) {
        functions[name] = fn;
        functionPowers[name] = loading;
    }
    // The power that registered a function ("" when none is known).
    const std::string& powerOf(const std::string& function) const;

    std::map<std::string, PowerFunction> functions;
    std::map<std::string, std::string> functionPowers;
    std::map<std::string, void*> modules;
    std::string loading; // the power whose entry points are being called

private:
    PowerManager() = default;
};

void reportPowerFailure(const std::string& power, const std::string& entry, int32_t line, const char* what);

// Runs code of a power. A C++ exception it throws ends there: it is reported
// as INVALID_OPERATION naming the power and the entry point, and the result
// is false.
template <class Call>
bool guardPowerCall(const std::string& power, const std::string& entry, int32_t line, Call&& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        reportPowerFailure(power, entry, line, e.what());
    } catch (...) {
        reportPowerFailure(power, entry, line, "an unknown exception");
    }
    return false;
}
