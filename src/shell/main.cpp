// Process entry: file mode with a script path, the interactive shell without.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "compiler/compiler.h"
#include "shell/runner.h"
#include "shell/shell.h"
#include "vm/vm.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    installSignalHandler();
    enableAnsi();

    auto vm = std::make_unique<MerokVM>();
    Compiler compiler;

    if (argc < 2) {
        int status = runShell(*vm, compiler);
        std::cout.flush();
        vm.reset();
        return status;
    }

    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "\033[31m" << "Error: Could not open file " << argv[1] << "\033[0m" << "\n";
        std::cerr.flush();
        return 1;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    runMerok(contents.str(), *vm, compiler, 1);
    std::cout.flush();
    vm.reset();
    return 0;
}
