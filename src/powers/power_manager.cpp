#include "powers/power_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "diag/colour.h"
#include "diag/error.h"
// The plug-in side's types. It declares PowerFunction too: the two
// declarations must name the same type, or this file does not compile.
#include "merok/power.h"
#include "merok_build.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "vm/vm.h"

namespace {

// The entry points as the plug-in header declares them.
using InitFn = decltype(&merok_init);
using SetChainFn = decltype(&merok_set_chain);
using SetErrorFn = decltype(&merok_set_error);
using LogicFn = decltype(&merok_logic);
using RunEntryFn = decltype(&merok_run_entry);
using ShareOutputFn = decltype(&merok_share_output);

// The callbacks a power is handed are plain functions without a context, so
// they find theirs here: the registry whose power is being initialised, and
// the machine whose power function is being called. Each is set only while
// that lasts (see Scoped), never between calls.
thread_local PowerRegistry* initialising = nullptr;
thread_local MerokVM* calling = nullptr;
// What noteHostFailure kept during the entry being run; empty when nothing.
thread_local char hostFailure[128];

template <typename T>
class Scoped {
public:
    Scoped(T*& slot, T* value) : slot(slot), saved(slot) { slot = value; }
    ~Scoped() { slot = saved; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    T*& slot;
    T* saved;
};

// A null function is not entered (registerFunction): the parser would
// compile calls of the name as power calls.
void registerCallback(const char* name, PowerFunction fn) {
    if (name && initialising) hostSide([&] { initialising->registerFunction(name, fn); });
}

void chainStoreCallback(void* vm, const std::string& name, std::vector<Value> values,
                        std::vector<std::string> keys) {
    if (vm) hostSide([&] { static_cast<MerokVM*>(vm)->chainStore(name, values, keys); });
}

// A report from a power's function goes to the machine running it, so that a
// guarded block around the call takes it.
void errorCallback(int32_t code, int32_t line, const std::string& message) {
    hostSide([&] {
        if (calling) {
            calling->reporter.runtime(code, line, message);
        } else if (initialising) {
            initialising->reporter.runtimeUnguarded(code, line, message);
        } else {
            Reporter nobody; // a report from no call and no load: printed, counted for no session
            nobody.runtimeUnguarded(code, line, message);
        }
    });
}

// std::cout of a power's runtime, when that is not the interpreter's, ends
// here. Nothing may be thrown back into the power.
void writeToOutput(const char* text, std::size_t size) {
    hostSide([&] { std::cout.write(text, static_cast<std::streamsize>(size)); });
}
void flushOutput() {
    hostSide([] { std::cout.flush(); });
}

// D/powers with D the executable's folder; empty when that cannot be found.
// Never the working folder: whoever controls that folder would choose the
// native code a script runs. Only '/' separates folders here: a backslash is
// an ordinary character of a Linux file name.
std::string folderBesideExecutable() {
    std::string exe = platform::executablePath();
    auto sep = exe.rfind('/');
    if (sep != std::string::npos && sep > 0) return exe.substr(0, sep) + "/powers";
    return std::string();
}

// Where `load NAME` looks, in this order: the folders of MEROK_POWER_PATH
// (colon-separated, empty entries skipped), powers/ beside the executable,
// then the folder `make install` fills. A folder named twice is tried once.
std::vector<std::string> powerFolders() {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    if (const char* list = std::getenv("MEROK_POWER_PATH")) {
        std::string_view rest = list;
        for (;;) {
            auto colon = rest.find(':');
            add(std::string(rest.substr(0, colon)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    add(folderBesideExecutable());
    add(MEROK_INSTALLED_POWERS_DIR);
    return folders;
}

void powerCheckLine(std::string_view tagColour, const char* tag, const std::string& name, const char* tail) {
    std::cerr << tagColour << tag << colour::reset() << " :: " << colour::yellow() << " Merok Power Check"
              << colour::reset() << " :: " << colour::cyan() << "'" << name << ".power'" << colour::reset() << tail
              << "\n";
    std::cerr.flush();
}

bool callPower(MerokVM& vm, const std::string& name, void* context) {
    const PowerRegistry& powers = *static_cast<const PowerRegistry*>(context);
    PowerFunction fn = powers.findFunction(name);
    if (!fn) return false;
    Scoped<MerokVM> running(calling, &vm);
    MerokEntryCall call;
    call.function = fn;
    call.vm = &vm;
    powers.run(powers.powerOf(name), name + "()", vm.powerCallLine, call);
    return true;
}

} // namespace

const std::string& PowerRegistry::powerOf(const std::string& function) const {
    static const std::string unknown;
    auto it = functionPowers.find(function);
    return it == functionPowers.end() ? unknown : it->second;
}

void noteHostFailure(const char* what) noexcept {
    if (hostFailure[0]) return; // the first one is the cause
    std::snprintf(hostFailure, sizeof hostFailure, "%s", what && *what ? what : "an unknown exception");
}

bool PowerRegistry::run(const std::string& power, const std::string& entry, int32_t line,
                        MerokEntryCall& call) const {
    auto runner = runners.find(power);
    RunEntryFn runEntry = runner == runners.end() ? &merok_run_entry : runner->second;
    hostFailure[0] = '\0';
    int32_t result = runEntry(&call);
    if (result == MEROK_ENTRY_NOT_RUN) result = merok_run_entry(&call);
    const char* what = result == MEROK_ENTRY_THREW && call.failure ? call.failure : "an unknown exception";
    if (hostFailure[0]) {
        what = hostFailure;
    } else if (result == MEROK_ENTRY_DONE) {
        return true;
    }
    reporter.runtime(INVALID_OPERATION, line, "Power '" + power + "' failed in " + entry + ": " + what);
    hostFailure[0] = '\0';
    return false;
}

PowerFunction PowerRegistry::findFunction(const std::string& name) const {
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

void PowerRegistry::load(const std::string& name) {
#ifdef MEROK_FUZZING
    // Hostile input must not choose native code to run.
    reporter.runtime(INVALID_OPERATION, 0, "Powers are not loaded in a fuzz build ('" + name + "')");
    return;
#endif
    if (isLoaded(name)) {
        powerCheckLine(colour::orange(), "[MEROK-WARN]", name, " is already linked!");
        return;
    }
    std::string tried;
    void* module = nullptr;
    for (const std::string& folder : powerFolders()) {
        std::string path = folder + "/" + name + ".power";
        // A FIFO would block the loader for ever, and a folder is no module.
        if (platform::isNonRegularFile(path)) {
            reporter.runtime(INVALID_OPERATION, 0,
                             "Merok Power Check :: '" + name + ".power' is not a regular file (" + path + ")");
            return;
        }
        if ((module = platform::loadModule(path))) break;
        if (!tried.empty()) tried += ", ";
        tried += path;
    }
    if (!module) {
        reporter.runtime(INVALID_OPERATION, 0,
                         "Merok Power Check :: '" + name + ".power' Not Found or Failed to load (looked in: " +
                             tried + ")");
        return;
    }
    auto init = reinterpret_cast<InitFn>(platform::findSymbol(module, "merok_init"));
    if (!init) {
        reporter.runtime(INVALID_OPERATION, 0, "Could not find 'merok_init' in '" + name + "'");
        return;
    }
    auto setChain = reinterpret_cast<SetChainFn>(platform::findSymbol(module, "merok_set_chain"));
    auto setError = reinterpret_cast<SetErrorFn>(platform::findSymbol(module, "merok_set_error"));
    if (auto runEntry = reinterpret_cast<RunEntryFn>(platform::findSymbol(module, "merok_run_entry")))
        runners[name] = runEntry;
    if (auto share = reinterpret_cast<ShareOutputFn>(platform::findSymbol(module, "merok_share_output")))
        share(&std::cout, writeToOutput, flushOutput);
    MerokEntryCall initCall, setChainCall, setErrorCall;
    initCall.init = init;
    initCall.registerFunction = registerCallback;
    setChainCall.setChain = setChain;
    setChainCall.chainStore = chainStoreCallback;
    setErrorCall.setError = setError;
    setErrorCall.reportError = errorCallback;
    loading = name;
    bool ready = false;
    {
        Scoped<PowerRegistry> registering(initialising, this);
        ready = run(name, "merok_init", 0, initCall) && (!setChain || run(name, "merok_set_chain", 0, setChainCall)) &&
                (!setError || run(name, "merok_set_error", 0, setErrorCall));
    }
    loading.clear();
    if (!ready) {
        // Half set up: none of its functions may be called. The module stays
        // mapped, since code of it may still be referenced.
        std::erase_if(functions, [&](const auto& entry) { return powerOf(entry.first) == name; });
        std::erase_if(functionPowers, [&](const auto& entry) { return entry.second == name; });
        return;
    }
    modules[name] = module;
    powerCheckLine(colour::magenta(), "[MEROK-INFO]", name, " Linked Successfully");
}

const char* PowerRegistry::queryInfo(const std::string& name) const {
    auto it = modules.find(name);
    if (it == modules.end()) return nullptr;
    auto logic = reinterpret_cast<LogicFn>(platform::findSymbol(it->second, "merok_logic"));
    if (!logic) return nullptr;
    MerokEntryCall call;
    call.logic = logic;
    call.command = "info";
    call.argument = "";
    return run(name, "merok_logic", 0, call) ? call.text : nullptr;
}

void installPowers(MerokVM& vm, PowerRegistry& powers) { vm.installPowers(callPower, &powers); }
