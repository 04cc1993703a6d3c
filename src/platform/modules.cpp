#include "platform/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

std::string executablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink does not say when it cut the path short: a path that fills the
    // whole buffer may have been, and counts as not found.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

// Every symbol is bound at load time, so a module that needs something the
// executable does not export fails to load instead of failing mid-call.
void* loadModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

} // namespace platform
