// Process entry: file mode with a script path, the interactive shell without.
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "platform/output.h"
#include "files/file_ops.h"
#include "shell/runner.h"
#include "shell/shell.h"
#include "vm/disassemble.h"
#include "vm/vm.h"

namespace {

// The whole file, byte for byte, or nothing when it cannot be read. Opening a
// folder succeeds here, and only its first read fails: that is a script that
// cannot be opened too, not an empty one that ran. So is one that never ends
// (/dev/zero) or does not fit in memory: reading it must not end the process.
std::optional<std::string> readWholeFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    try {
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
            if (data.size() + static_cast<std::size_t>(file.gcount()) > MAX_SOURCE_BYTES) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(file.gcount()));
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (file.bad()) return std::nullopt;
    return data;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    platform::installOutputBuffer();
    installSignalHandler();
    enableAnsi();

    auto vm = std::make_unique<MerokVM>();
    Compiler compiler;

    // --dump FILE: the instruction listing of FILE instead of running it.
    const bool dump = argc >= 3 && std::string_view(argv[1]) == "--dump";
    if (dump) ++argv;

    if (argc < 2) {
        int status = runShell(*vm, compiler);
        std::cout.flush();
        FileOps::discardOpenHandles(*vm);
        vm.reset();
        return status;
    }

    std::optional<std::string> contents = readWholeFile(argv[1]);
    if (!contents) {
        std::cerr << "\033[31m" << "Error: Could not open file " << argv[1] << "\033[0m" << "\n";
        std::cerr.flush();
        return 1;
    }
    // The words after the script's path are its arguments (argv moved past --dump).
    const int wordCount = dump ? argc - 1 : argc;
    for (int i = 2; i < wordCount; ++i) vm->scriptArguments.emplace_back(argv[i]);
    if (dump) {
        disassemble(std::cout, compileMerok(*contents, *vm, compiler, 1));
    } else {
        runMerok(*contents, *vm, compiler, 1);
    }
    int status = vm->quitStatus >= 0 ? vm->quitStatus : 0;
    std::cout.flush();
    FileOps::discardOpenHandles(*vm);
    vm.reset();
    return status;
}
