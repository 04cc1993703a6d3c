#include "shell/runner.h"

#include <new>
#include <vector>

#include "builtins/builtfun.h"
#include "compiler/compiler.h"
#include "diag/error.h"
#include "files/file_ops.h"
#include "inspect/info.h"
#include "lexer/lexer.h"
#include "vm/vm.h"

Session::Session() {
    installBuiltins(vm);
    installFiles(vm, files);
    installPowers(vm, powers);
    installInspectors(vm, powers);
}

// A number out of range keeps the whole unit from compiling, and is reported
// before anything else: the text is lexed once for that alone, then again as
// the compiler reads it.
const Program& compileMerok(const std::string& source, Session& session, int32_t line) {
    Lexer scan(source, line);
    scan.reporter = &session.reporter;
    if (!scan.scanClean()) return Program::empty();
    Lexer lexer(source, line);
    return session.compiler.compile(lexer);
}

void runMerok(const std::string& source, Session& session, int32_t line) {
    MerokVM& vm = session.vm;
    bool ran = false;
    try {
        const Program& program = compileMerok(source, session, line);
        if (program.code.size() <= 1) return;

        // The machine now knows every name the compiler bound, and the next
        // unit every name the run binds.
        session.names.publish();
        ran = true;
        vm.execute(program);
    } catch (const std::bad_alloc&) {
        // The host ran out of memory: this run ends, the process and the
        // machine's state survive.
        vm.inTry = false;
        session.reporter.runtime(INVALID_OPERATION, 0, " Out of memory");
    }
    if (ran) session.names.publish();
}

void checkMerok(const std::string& source, Session& session, int32_t line) {
    try {
        compileMerok(source, session, line);
    } catch (const std::bad_alloc&) {
        session.reporter.runtime(INVALID_OPERATION, 0, " Out of memory");
    }
}
