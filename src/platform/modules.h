// Dynamic modules and the executable's own path.
#pragma once
#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be found.
std::string executablePath();
// Loads the module at path, which must be a regular file; nullptr on failure.
void* loadModule(const std::string& path);
// Looks up an exported entry point by its undecorated name; nullptr when absent.
void* findSymbol(void* module, const char* name);

} // namespace platform
