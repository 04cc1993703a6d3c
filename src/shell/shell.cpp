// The shell loop: decides line by line, by plain text tests, whether a line
// runs at once or is collected into a block that runs once it is closed.
#include "shell/shell.h"

#include <csignal>
#include <iostream>
#include <string_view>
#include <unistd.h>

#include "diag/error.h"
#include "parser/parser.h"
#include "platform/terminal.h"
#include "shell/runner.h"
#include "vm/vm.h"

void signalHandler(int sig) {
    static const char message[] = "\n\033[31mExiting Merok...\033[0m\n";
    terminal::restoreFromSignal();
    (void)!write(STDOUT_FILENO, message, sizeof(message) - 1);
    _exit(sig);
}

void installSignalHandler() {
    struct sigaction action {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void enableAnsi() {}

namespace {

struct Shell {
    Shell(MerokVM& machine, Compiler& compilerRef) : vm(machine), compiler(compilerRef) {}
    MerokVM& vm;
    Compiler& compiler;
    int32_t depth = 0;
    int32_t entryNo = 1;
    std::vector<std::string> history;
    int32_t historyPos = -1;
    std::string block;
};

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when word occurs in line with no word character right before or after
// it. `_` is a word character here as in names, so x_if is not the word if.
bool containsWord(std::string_view line, std::string_view word) {
    for (std::size_t at = line.find(word); at != std::string_view::npos;
         at = line.find(word, at + 1)) {
        bool startsWord = at == 0 || !isWordChar(line[at - 1]);
        std::size_t end = at + word.size();
        bool endsWord = end == line.size() || !isWordChar(line[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

void runEntry(Shell& shell, const std::string& source) {
    runMerok(source, shell.vm, shell.compiler, shell.entryNo);
    shell.entryNo += 1;
}

void collect(Shell& shell, const std::string& line) {
    shell.block += line;
    shell.block += '\n';
}

// A line that closes a block: the whole block runs once the outermost one is
// closed. Outside a block there is nothing to close, so the line runs alone
// and the parser reports it as it would anywhere else.
void closeBlock(Shell& shell, const std::string& line) {
    if (shell.depth < 1) {
        runEntry(shell, line);
        return;
    }
    collect(shell, line);
    shell.depth -= 1;
    if (shell.depth == 0) {
        runEntry(shell, shell.block);
        shell.block.clear();
    }
}

// An `if` or `repeat` line opens a block only when the parser accepts it as
// a header; otherwise it is reported and dropped, and an open block stays open.
void openHeader(Shell& shell, const std::string& line) {
    if (Parser::isBlockLineValid(line)) {
        collect(shell, line);
        shell.depth += 1;
        return;
    }
    std::string detail = " after '" + line + "'";
    if (shell.depth > 0) detail += " [block " + std::to_string(shell.depth) + "]";
    MerokError::syntax(INVALID_SYNTAX, shell.entryNo, detail);
}

// The first rule that applies decides what happens to the line.
void handleLine(Shell& shell, const std::string& line) {
    if (contains(line, "info")) {
        runEntry(shell, line);
    } else if (contains(line, "#f")) {
        collect(shell, line);
        shell.depth += 1;
    } else if (contains(line, "#ef")) {
        closeBlock(shell, line);
    } else if (containsWord(line, "if") || containsWord(line, "repeat")) {
        openHeader(shell, line);
    } else if (contains(line, ";")) {
        closeBlock(shell, line);
    } else if (shell.depth < 1) {
        runEntry(shell, line);
    } else {
        collect(shell, line);
    }
}

} // namespace

int runShell(MerokVM& vm, Compiler& compiler) {
    std::cout << "\033[36m" << "Merok VM Ready (Type 'exit' to quit)" << "\033[0m" << "\n";
    Shell shell(vm, compiler);
    for (;;) {
        printPrompt(shell.depth, shell.entryNo);
        std::optional<std::string> line =
            readLineOrEnd(shell.depth, shell.entryNo, shell.history, shell.historyPos);
        if (!line) {
            // The input has ended: leave as `exit` does, a pending block unrun.
            std::cout << "\n";
            std::cout.flush();
            return 0;
        }
        if (*line == "exit") return 0;
        if (line->empty()) continue;
        shell.history.push_back(*line);
        shell.historyPos = -1;
        handleLine(shell, *line);
        if (vm.quitStatus >= 0) return vm.quitStatus;
    }
}
