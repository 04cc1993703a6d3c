// The one path from source text to execution, shared by file mode and the shell.
#pragma once
#include <cstdint>
#include <string>

class MerokVM;
class Compiler;

void runMerok(const std::string& source, MerokVM& vm, Compiler& compiler, int32_t line);
