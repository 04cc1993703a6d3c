// Arbitrary bytes as JSON text through the three scanners: the reader builds a
// chain from it, the writer turns that chain back into JSON, which the reader
// takes again, and the pretty printer lays out the text. Each runs as the
// machine runs it, from the opcodes, on a fresh machine.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz_support.h"
#include "vm/vm.h"

namespace {

// Constants: 0 the chain's name, 1 the text, 2 the second chain's name.
std::vector<Instruction> scannerCode() {
    using enum Op;
    return {
        Instruction(PUSH_STRING, 0), Instruction(PUSH_STRING, 1), Instruction(PARSE_JSON),
        Instruction(PUSH_STRING, 2), Instruction(TO_JSON, 0),     Instruction(PARSE_JSON),
        Instruction(TO_JSON, 2),     Instruction(JSON_PRETTY),    Instruction(PUSH_STRING, 1),
        Instruction(JSON_PRETTY),    Instruction(HALT),
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Instruction> code = scannerCode();
    {
        Program program;
        program.code = code;
        program.stringConstants = {"j", fuzz::text(data, size), "k"};
        fuzz::FreshSession session;
        session->vm.execute(program);
    }
    fuzz::cleanUpAfterInput();
    return 0;
}
