#include "powers/power_manager.h"

#include <iostream>
#include <set>
#include <vector>

#include "diag/error.h"
// The plug-in side's types. It declares PowerFunction too: the two
// declarations must name the same type, or this file does not compile.
#include "merok/power.h"
#include "platform/modules.h"
#include "vm/vm.h"

namespace {

// Names of the powers loaded successfully; decides "already linked".
std::set<std::string> loadedModules;

// The entry points as the plug-in header declares them.
using InitFn = decltype(&merok_init);
using SetChainFn = decltype(&merok_set_chain);
using SetErrorFn = decltype(&merok_set_error);
using LogicFn = decltype(&merok_logic);

// A null function is not entered: the parser would compile calls of the
// name as power calls, and each would jump to address 0.
void registerCallback(const char* name, PowerFunction fn) {
    if (name && fn) PowerManager::getInstance().registerFunction(name, fn);
}

void chainStoreWrapper(void* vm, const std::string& name, std::vector<Value> values,
                       std::vector<std::string> keys) {
    if (vm) static_cast<MerokVM*>(vm)->chainStore(name, values, keys);
}

// D/powers/NAME.power with D the executable's folder; relative to the current
// folder when that cannot be found. Only '/' separates folders here: a
// backslash is an ordinary character of a Linux file name.
std::string modulePathFor(const std::string& name) {
    std::string exe = platform::executablePath();
    auto sep = exe.rfind('/');
    if (sep != std::string::npos && sep > 0) return exe.substr(0, sep) + "/powers/" + name + ".power";
    return "powers/" + name + ".power";
}

void powerCheckLine(const char* tagColour, const char* tag, const std::string& name, const char* tail) {
    std::cerr << tagColour << tag << "\033[0m" << " :: " << "\033[33m" << " Merok Power Check" << "\033[0m"
              << " :: " << "\033[36m" << "'" << name << ".power'" << "\033[0m" << tail << "\n";
    std::cerr.flush();
}

} // namespace

PowerManager& PowerManager::getInstance() {
    static PowerManager instance;
    return instance;
}

PowerFunction PowerManager::findFunction(const std::string& name) const {
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

void PowerManager::load(const std::string& name) {
#ifdef MEROK_FUZZING
    // Hostile input must not choose native code to run.
    MerokError::runtime(INVALID_OPERATION, 0, "Powers are not loaded in a fuzz build ('" + name + "')");
    return;
#endif
    if (loadedModules.count(name)) {
        powerCheckLine("\033[38;5;208m", "[MEROK-WARN]", name, " is already linked!");
        return;
    }
    std::string path = modulePathFor(name);
    void* module = platform::loadModule(path);
    if (!module) {
        MerokError::runtime(INVALID_OPERATION, 0,
                            "Merok Power Check :: '" + name + ".power' Not Found or Failed to load (looked in: " +
                                path + ")");
        return;
    }
    auto init = reinterpret_cast<InitFn>(platform::findSymbol(module, "merok_init"));
    if (!init) {
        MerokError::runtime(INVALID_OPERATION, 0, "Could not find 'merok_init' in '" + name + "'");
        return;
    }
    init(registerCallback);
    if (auto setChain = reinterpret_cast<SetChainFn>(platform::findSymbol(module, "merok_set_chain")))
        setChain(chainStoreWrapper);
    if (auto setError = reinterpret_cast<SetErrorFn>(platform::findSymbol(module, "merok_set_error")))
        setError(&MerokError::runtime);
    loadedModules.insert(name);
    modules[name] = module;
    powerCheckLine("\033[35m", "[MEROK-INFO]", name, " Linked Successfully");
}

const char* PowerManager::queryInfo(const std::string& name) {
    auto it = modules.find(name);
    if (it == modules.end()) return nullptr;
    auto logic = reinterpret_cast<LogicFn>(platform::findSymbol(it->second, "merok_logic"));
    return logic ? logic("info", "") : nullptr;
}
