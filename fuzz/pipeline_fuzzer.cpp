// Arbitrary bytes as a script: lexer, parser, compiler and machine on a fresh
// session, as file mode runs a script.

#include "compiler/compiler.h"
#include "fuzz_support.h"
#include "shell/runner.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        fuzz::FreshSession session;
        runMerok(fuzz::text(data, size), *session, 1);
    }
    fuzz::cleanUpAfterInput();
    return 0;
}
