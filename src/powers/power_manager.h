// The process-wide registry of loaded powers (native plug-ins) and the
// functions they registered.
#pragma once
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

    void registerFunction(const std::string& name, PowerFunction fn) { functions[name] = fn; }

    std::map<std::string, PowerFunction> functions;
    std::map<std::string, void*> modules;

private:
    PowerManager() = default;
};
