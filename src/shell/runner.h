// The one path from source text to execution, shared by file mode and the shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/instruction.h"

class MerokVM;
class Compiler;

// The program runMerok would run (function bodies, the unit, HALT), compiled
// but not run; empty or a lone HALT when the unit must not run.
std::vector<Instruction> compileMerok(const std::string& source, MerokVM& vm, Compiler& compiler,
                                      int32_t line);

void runMerok(const std::string& source, MerokVM& vm, Compiler& compiler, int32_t line);
// Lexes, parses and compiles only: the diagnostics are printed, nothing runs.
// What the unit defines stays known to the compiler for the next unit.
void checkMerok(const std::string& source, MerokVM& vm, Compiler& compiler, int32_t line);
