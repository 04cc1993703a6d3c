// Dynamic modules and the executable's own path.
#pragma once
#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be found.
std::string executablePath();
// True when path names something that is there but is no regular file (after
// symbolic links): a folder, a FIFO or a device, which loading would block on
// or misread. False for a regular file and for nothing at all.
bool isNonRegularFile(const std::string& path);
// Loads a module by path; nullptr on failure.
void* loadModule(const std::string& path);
// Looks up an exported entry point by its undecorated name; nullptr when absent.
void* findSymbol(void* module, const char* name);

} // namespace platform
