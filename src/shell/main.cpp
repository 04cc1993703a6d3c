// Process entry: the command line decides between the shell, file mode
// (a script path, - for standard input, -e CODE), checking only and listing
// the compiled instructions.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "diag/colour.h"
#include "diag/error.h"
#include "files/file_ops.h"
#include "platform/output.h"
#include "shell/options.h"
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

// `#!/usr/bin/env merok` on the first line: emptied, its line feed kept, so
// that the script's lines keep their numbers.
void skipShebang(std::string& source) {
    if (!source.starts_with("#!")) return;
    source.erase(0, std::min(source.find('\n'), source.size()));
}

struct Session {
    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    Compiler compiler;
    bool check = false;
    bool dump = false;

    Session() = default;
    // The end of the process: files still open are closed unsaved, and each
    // one written to is named in a warning.
    ~Session() {
        std::cout.flush();
        FileOps::discardOpenHandles(*vm);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void runUnit(const std::string& source, const std::string& name) {
        SourceNameScope naming(name);
        if (dump) {
            disassemble(std::cout, compileMerok(source, *vm, compiler, 1));
        } else if (check) {
            checkMerok(source, *vm, compiler, 1);
        } else {
            runMerok(source, *vm, compiler, 1);
        }
    }

    // False when the script cannot be opened.
    bool runScript(const std::string& path) {
        const bool fromInput = path == "-";
        std::optional<std::string> contents = readWholeFile(fromInput ? "/dev/stdin" : path.c_str());
        if (!contents) {
            std::cerr << colour::red() << "Error: Could not open file " << path << colour::reset() << "\n";
            std::cerr.flush();
            return false;
        }
        skipShebang(*contents);
        if (!fromInput) compiler.sourceFolder = folderOf(path);
        runUnit(*contents, fromInput ? "<stdin>" : path);
        return true;
    }
};

bool noColorRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    platform::installOutputBuffer();
    installSignalHandler();
    enableAnsi();

    const Options options = parseOptions(argc, argv);
    switch (options.action) {
    case Options::Action::Help: std::cout << usageText(); return 0;
    case Options::Action::Version: std::cout << versionText() << "\n"; return 0;
    case Options::Action::Fail: std::cerr << options.failure << "\n"; return 2;
    case Options::Action::Run: break;
    }
    // Editors read plain reports; colours are off for the whole run then.
    colour::enabled = !(options.noColour || options.gnuFormat || noColorRequested());
    MerokError::useGnuFormat(options.gnuFormat);

    Session session;
    session.check = options.check;
    session.dump = options.dump;
    session.vm->scriptArguments = options.scriptArguments;

    if (options.wantsShell()) {
        int status = runShell(*session.vm, session.compiler);
        std::cout.flush();
        return status;
    }
    // A power's quit ends the session after the unit that asked for it.
    const int32_t& quit = session.vm->quitStatus;
    for (const std::string& code : options.code) {
        if (quit < 0) session.runUnit(code, "-e");
    }
    if (quit < 0 && !options.script.empty() && !session.runScript(options.script)) return 1;
    std::cout.flush();
    if (quit >= 0) return quit;
    // A run that printed an error report fails, so that `&&`, make and CI see it.
    return MerokError::errorCount() > 0 ? 1 : 0;
}
