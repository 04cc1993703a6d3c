// The one path from source text to execution, shared by file mode and the shell.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/compiler.h"
#include "diag/error.h"
#include "files/file.h"
#include "powers/power_manager.h"
#include "vm/names.h"
#include "vm/vm.h"

// What one file run or one shell session owns: its reporter, its powers, its
// global name table and open files, and the compiler and the machine that
// share them. Nothing of one session is seen by another.
struct Session {
    // Installs the built-ins, files, powers and inspectors on the machine.
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Reporter reporter;
    PowerRegistry powers{reporter};
    GlobalNames names;
    FileTable files{reporter};
    Compiler compiler{names, reporter, powers};
    MerokVM vm{names, reporter};
};

// The program runMerok would run (function bodies, the unit, HALT), compiled
// but not run; its code is empty or a lone HALT when the unit must not run.
// It stays valid until the session compiles again.
const Program& compileMerok(const std::string& source, Session& session, int32_t line);

// Compiles and runs one unit (a script, a shell entry) on the session; line
// is the number of the unit's first line.
void runMerok(const std::string& source, Session& session, int32_t line);
// Lexes, parses and compiles only: the diagnostics are printed, nothing runs.
// What the unit defines stays known to the compiler for the next unit.
void checkMerok(const std::string& source, Session& session, int32_t line);
