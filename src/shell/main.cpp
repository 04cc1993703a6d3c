// Process entry: the command line decides between the shell, file mode
// (a script path, - for standard input, -e CODE), checking only and listing
// the compiled instructions.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "diag/colour.h"
#include "diag/error.h"
#include "files/file_ops.h"
#include "platform/files.h"
#include "platform/output.h"
#include "shell/options.h"
#include "shell/runner.h"
#include "shell/shell.h"
#include "vm/disassemble.h"
#include "vm/vm.h"

namespace {

// `#!/usr/bin/env merok` on the first line: emptied, its line feed kept, so
// that the script's lines keep their numbers.
void skipShebang(std::string& source) {
    if (!source.starts_with("#!")) return;
    source.erase(0, std::min(source.find('\n'), source.size()));
}

// The process's one session, and what the command line asked of it.
struct Run {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    bool check = false;
    bool dump = false;

    Run() = default;
    // The end of the process: files still open are closed unsaved, and each
    // one written to is named in a warning.
    ~Run() {
        std::cout.flush();
        FileOps::discardOpenHandles(session->files);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void runUnit(const std::string& source, const std::string& name) {
        SourceNameScope naming(session->reporter, name);
        if (dump) {
            disassemble(std::cout, compileMerok(source, *session, 1));
        } else if (check) {
            checkMerok(source, *session, 1);
        } else {
            runMerok(source, *session, 1);
        }
    }

    // False when the script cannot be opened.
    bool runScript(const std::string& path) {
        const bool fromInput = path == "-";
        std::optional<std::string> contents =
            platform::readWholeFile(fromInput ? "/dev/stdin" : path, MAX_SOURCE_BYTES);
        if (!contents) {
            std::cerr << colour::red() << "Error: Could not open file " << path << colour::reset() << "\n";
            std::cerr.flush();
            return false;
        }
        skipShebang(*contents);
        if (!fromInput) session->compiler.sourceFolder = folderOf(path);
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

    const Options options = parseOptions(argc, argv);
    switch (options.action) {
    case Options::Action::Help: std::cout << usageText(); return 0;
    case Options::Action::Version: std::cout << versionText() << "\n"; return 0;
    case Options::Action::Fail: std::cerr << options.failure << "\n"; return 2;
    case Options::Action::Run: break;
    }
    // Editors read plain reports; colours are off for the whole run then.
    colour::enabled = !(options.noColour || options.gnuFormat || noColorRequested());

    Run run;
    run.session->reporter.useGnuFormat(options.gnuFormat);
    run.check = options.check;
    run.dump = options.dump;
    run.session->vm.scriptArguments = options.scriptArguments;

    if (options.wantsShell()) {
        int status = runShell(*run.session);
        std::cout.flush();
        return status;
    }
    // A power's quit ends the session after the unit that asked for it.
    const int32_t& quit = run.session->vm.quitStatus;
    for (const std::string& code : options.code) {
        if (quit < 0) run.runUnit(code, "-e");
    }
    if (quit < 0 && !options.script.empty() && !run.runScript(options.script)) return 1;
    std::cout.flush();
    if (quit >= 0) return quit;
    // A run that printed an error report fails, so that `&&`, make and CI see it.
    return run.session->reporter.errorCount() > 0 ? 1 : 0;
}
