#include "shell/runner.h"

#include <new>
#include <vector>

#include "compiler/compiler.h"
#include "diag/error.h"
#include "lexer/lexer.h"
#include "vm/vm.h"

namespace {

// Hands the machine's global bindings to the compiler, so that new code
// addresses the slots that earlier runs allocated.
void shareBindingsWithCompiler(const MerokVM& vm, Compiler& compiler) {
    for (const auto& [name, slot] : vm.nameToSlot) {
        compiler.varIds[name] = slot;
        compiler.declaredNames.insert(name);
    }
    if (compiler.varNames.size() < vm.slotNames.size()) compiler.varNames = vm.slotNames;
    if (vm.slotTop > compiler.nextVarId) compiler.nextVarId = vm.slotTop;
}

// Points the machine at the compiled program's tables and bindings.
void handProgramToMachine(MerokVM& vm, Compiler& compiler) {
    vm.slotNames = compiler.varNames;
    vm.stringConstants = &compiler.stringConstants;
    vm.floatConstants = &compiler.floatConstants;
    vm.intConstants = &compiler.intConstants;
    vm.functions = &compiler.functions;
    vm.modifiers = compiler.modifiers;
    vm.aliasMode = compiler.aliasesChanged;
    int32_t highest = -1;
    for (const auto& [name, slot] : compiler.varIds) {
        vm.nameToSlot[name] = slot;
        if (slot > highest) highest = slot;
    }
    if (highest + 1 > vm.slotTop) vm.slotTop = highest + 1;
    vm.reportedUndefined.clear();
}

} // namespace

std::vector<Instruction> compileMerok(const std::string& source, MerokVM& vm, Compiler& compiler,
                                      int32_t line) {
    Lexer lexer(source, line);
    std::vector<Token> tokens = lexer.tokenize();
    if (lexer.hadError) return {};
    shareBindingsWithCompiler(vm, compiler);
    return compiler.compile(tokens);
}

void runMerok(const std::string& source, MerokVM& vm, Compiler& compiler, int32_t line) {
    try {
        std::vector<Instruction> program = compileMerok(source, vm, compiler, line);
        if (program.size() <= 1) return;

        handProgramToMachine(vm, compiler);
        vm.execute(program);
    } catch (const std::bad_alloc&) {
        // The host ran out of memory: this run ends, the process and the
        // machine's state survive.
        vm.inTry = false;
        MerokError::runtime(INVALID_OPERATION, 0, " Out of memory");
    }
}

void checkMerok(const std::string& source, MerokVM& vm, Compiler& compiler, int32_t line) {
    try {
        compileMerok(source, vm, compiler, line);
    } catch (const std::bad_alloc&) {
        MerokError::runtime(INVALID_OPERATION, 0, " Out of memory");
    }
}
