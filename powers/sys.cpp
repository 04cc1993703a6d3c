// sys: the script's arguments, its environment, and ending it with a status.
// Every function takes a fixed number of arguments (registered as name_N).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support.h"

namespace {

using support::fail;
using support::needInteger;
using support::needText;
using support::pushText;
using support::takeArguments;

void argCount(MerokVM* vm) {
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(merok::scriptArguments(vm).size())));
}

// arg(n): the n-th argument, from 1.
void arg(MerokVM* vm) {
    auto [n] = takeArguments<1>(vm);
    // Must come before needInteger, which also refuses undefined values and would report the same
    // problem a second time.
    if (merok::isUndefined(n)) return merok::push(vm, merok::makeUndefined());
    // needInteger has already pushed the undefined result when it fails, so a plain return keeps
    // it at one result per call.
    if (!needInteger(vm, "arg", n)) return;
    const std::vector<std::string>& given = merok::scriptArguments(vm);
    int64_t position = merok::integerOf(n);
    // With 3 arguments, 1 to 3 pass while 0 and 4 are refused. The first test matters for 0, which
    // would pass the second and then wrap around in the index below.
    if (position < 1 || static_cast<uint64_t>(position) > given.size())
        return fail(vm, INVALID_OPERATION, "arg",
                    "there is no argument " + std::to_string(position) + " (the script has " +
                        std::to_string(given.size()) + ")");
    pushText(vm, given[static_cast<std::size_t>(position) - 1]);
}


// args(chain): every argument into the plain chain of that name (appended
// when it exists); the number of arguments is the result.
void args(MerokVM* vm) {
    auto [chain] = takeArguments<1>(vm);
    if (merok::isUndefined(chain)) return merok::push(vm, merok::makeUndefined());
    if (!needText(vm, "args", chain)) return;
    if (!support::isChainName(merok::textOf(chain)))
        return fail(vm, INVALID_OPERATION, "args", support::shown(chain) + " is not a chain name");
    std::vector<Value> values;
    for (const std::string& a : merok::scriptArguments(vm)) values.push_back(merok::makeText(a));
    // The empty field list makes this a plain chain.
    merok::storeChain(vm, std::string(merok::textOf(chain)), values, {});
    // Counts the arguments added, not the chain's length: 3 arguments appended to a chain of 2
    // values give 3.
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(values.size())));
}

// env(name): the variable's value, or an empty text when it is not set.
void env(MerokVM* vm) {
    auto [name] = takeArguments<1>(vm);
    if (merok::isUndefined(name)) return merok::push(vm, merok::makeUndefined());
    if (!needText(vm, "env", name)) return;
    std::string key(merok::textOf(name));
    // getenv stops at the first NUL, so a key of HOME, NUL, x would read HOME; such a key counts
    // as not set.
    const char* value = key.find('\0') == std::string::npos ? std::getenv(key.c_str()) : nullptr;
    pushText(vm, value ? value : "");
}

void cwd(MerokVM* vm) {
    // With an error code, current_path does not throw for a folder it cannot read. A thrown
    // exception would reach guarded() and be reported as out of memory.
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return fail(vm, FILE_ERROR, "cwd", "the working folder cannot be read: " + ec.message());
    pushText(vm, here.string());
}

// The branch is chosen when the power is built, so the result is fixed for each binary.
void platform(MerokVM* vm) {
#if defined(__linux__)
    pushText(vm, "linux");
#elif defined(__APPLE__)
    pushText(vm, "macos");
#elif defined(_WIN32)
    pushText(vm, "windows");
#else
    pushText(vm, "unix");
#endif
}

// quit(status): the script ends here, as at its end, with that exit status.
void quitWith(MerokVM* vm) {
    auto [status] = takeArguments<1>(vm);
    if (merok::isUndefined(status)) return merok::push(vm, merok::makeUndefined());
    if (!needInteger(vm, "quit", status)) return;
    int64_t s = merok::integerOf(status);
    // Checked on the 64-bit value, before the cast to 32 bits could change it: 255 passes, 256 and
    // -1 are reported and the script goes on.
    if (s < 0 || s > 255) return fail(vm, INVALID_OPERATION, "quit", "the status " + std::to_string(s) + " is outside 0 .. 255");
    merok::quit(vm, static_cast<int32_t>(s));
    // Pushed after quit too, so this path leaves one result like the others.
    merok::push(vm, merok::makeUndefined());
}
void quitNormally(MerokVM* vm) {
    merok::quit(vm, 0);
    merok::push(vm, merok::makeUndefined());
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    using support::add;
    add<argCount>(registerFunction, "argcount", 0);
    add<arg>(registerFunction, "arg", 1);
    add<args>(registerFunction, "args", 1);
    add<env>(registerFunction, "env", 1);
    add<cwd>(registerFunction, "cwd", 0);
    add<platform>(registerFunction, "platform", 0);
    // Both forms of quit share a name, but add appends the count, so they register separately as
    // quit_1 and quit_0.
    add<quitWith>(registerFunction, "quit", 1);
    add<quitNormally>(registerFunction, "quit", 0);
}

const char* merok_logic(const char* command, const char*) {
    if (std::string(command) != "info") return nullptr;
    return "Name|sys\n"
           "Arguments|argcount(), arg(n), args(chain)\n"
           "Environment|env(name), cwd(), platform()\n"
           "End|quit(), quit(status)\n"
           "Errors|TYPE_MISMATCH, INVALID_OPERATION\n";
}
