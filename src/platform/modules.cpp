#include "platform/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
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
//
// The file is opened (without blocking: a FIFO would stop the loader for
// ever) and checked to be a regular file, and the loader is given that open
// file, not the path again: a file swapped in after the check is never the
// one loaded. A loaded module keeps its descriptor, as modules are never
// unloaded: the loader knows modules by name, and a descriptor number given
// back and reused would name another file the same.
void* loadModule(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* module = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const std::string opened = "/proc/self/fd/" + std::to_string(fd);
        module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) close(fd);
    return module;
}

void* findSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

} // namespace platform
