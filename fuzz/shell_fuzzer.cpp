// Arbitrary bytes piped to the shell: its line-by-line decisions (run now,
// open or close a block, report a header) and every entry they run, on a
// fresh session.
#include <iostream>
#include <sstream>

#include "compiler/compiler.h"
#include "fuzz_support.h"
#include "shell/shell.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Standard input is not a terminal, so the shell reads whole lines from
    // std::cin; `user:` questions read the same lines.
    std::istringstream input(fuzz::text(data, size));
    std::streambuf* previous = std::cin.rdbuf(input.rdbuf());
    {
        fuzz::FreshSession session;
        runShell(*session);
    }
    std::cin.rdbuf(previous);
    fuzz::cleanUpAfterInput();
    return 0;
}
