// The shell loop: collects lines into an entry until the parser finds it
// complete, then runs it.
#include "shell/shell.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <set>
#include <unistd.h>

#include "diag/colour.h"
#include "diag/error.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "platform/interrupt.h"
#include "platform/output.h"
#include "platform/terminal.h"
#include "compiler/compiler.h"
#include "shell/history.h"
#include "shell/runner.h"
#include "vm/vm.h"
#include "vm/vm.h"

namespace {

// Raised while a shell entry runs: Ctrl+C then stops the run, not the shell.
volatile sig_atomic_t entryRunning = 0;

} // namespace

void signalHandler(int sig) {
    if (sig == SIGINT && entryRunning) {
        platform::interruptRequested = 1;
        return;
    }
    static const char message[] = "\n\033[31mExiting Merok...\033[0m\n";
    static const char plainMessage[] = "\nExiting Merok...\n";
    platform::writePendingOutput();
    terminal::restoreFromSignal();
    // Only async-signal-safe calls here: the switch is read, nothing is built.
    if (colour::enabled) {
        (void)!write(STDOUT_FILENO, message, sizeof(message) - 1);
    } else {
        (void)!write(STDOUT_FILENO, plainMessage, sizeof(plainMessage) - 1);
    }
    _exit(sig);
}

namespace {

// Termination: what the script printed is written out and the terminal
// restored; then the process ends by the signal, as it would have unhandled.
void terminationHandler(int sig) {
    platform::writePendingOutput();
    terminal::restoreFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void installSignalHandler() {
    struct sigaction action {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = terminationHandler;
    sigaction(SIGTERM, &action, nullptr);
}

namespace {

// The tokens of a text that is only being looked at (anything wrong in it is
// reported when it runs), with the lexer that holds some of their texts.
struct LookedAt {
    explicit LookedAt(const std::string& text) : lexer(text, 1) {
        tokens = lexer.tokenize();
    }
    Lexer lexer;
    std::vector<Token> tokens;
};

} // namespace

// An `if` line needs a comparison with something after it; any `repeat` line
// of two words or more passes (the parser reports the rest).
bool isBlockLineValid(const std::string& text) {
    LookedAt look(text);
    const std::vector<Token>& tokens = look.tokens;
    if (tokens.size() < 3) return false;
    if (tokens[0].type == TokenType::REPEAT) return true;
    if (tokens[0].type != TokenType::IF) return false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        switch (tokens[i].type) {
        case TokenType::EQUAL_EQUAL:
        case TokenType::NOT_EQUAL:
        case TokenType::LESS:
        case TokenType::GREATER:
        case TokenType::LESS_EQUAL:
        case TokenType::GREATER_EQUAL:
            return i + 1 < tokens.size() && tokens[i + 1].type != TokenType::END_OF_INPUT;
        default:
            break;
        }
    }
    return false;
}

namespace {

struct Shell {
    explicit Shell(Session& owner) : session(owner) {}
    Session& session;
    int32_t depth = 0;
    int32_t entryNo = 1;
    std::vector<std::string> history;
    int32_t historyPos = -1;
    std::string block;
    std::size_t blockLines = 0;
    std::size_t linesSinceRead = 0; // lines collected since the parser last read the block
    // Between reads of a long block: its depth as the closers and openers
    // of the lines since suggest, and whether that guess has been right.
    int estimatedDepth = 0;
    bool trustEstimate = true;
};

// Reading a long block again after every line would take time that grows
// with the square of its length (a piped script with a block left open).
// Past this many lines it is read again where its closers and openers say
// it may be complete, and in any case once it has grown by an eighth; a
// guess that proves wrong is not followed again until then.
constexpr std::size_t READ_EVERY_LINE_UP_TO = 256;

// The closers of a line less its openers.
int closingBalance(const std::vector<Token>& tokens) {
    int balance = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].type) {
        case TokenType::SEMICOLON:
        case TokenType::FUNC_END: ++balance; break;
        case TokenType::IF:
            if (i == 0 || tokens[i - 1].type != TokenType::ELSE) --balance; // an else-if shares its if's ';'
            break;
        case TokenType::REPEAT:
        case TokenType::CHECK:
        case TokenType::WHEN:
        case TokenType::FUNC_START:
        case TokenType::MODIFIER_START:
        case TokenType::CHAIN_N_MEMBER: --balance; break;
        default: break;
        }
    }
    return balance;
}

// Makes Ctrl+C stop the run of one entry; the shell and everything the
// session defined stay.
class StoppableRun {
public:
    StoppableRun() {
        platform::interruptRequested = 0;
        entryRunning = 1;
    }
    ~StoppableRun() {
        entryRunning = 0;
        if (!platform::interruptPending()) return;
        platform::interruptRequested = 0;
        std::cout.flush();
        std::cerr << "\n" << colour::red() << "Interrupted" << colour::reset() << "\n";
        std::cerr.flush();
    }
    StoppableRun(const StoppableRun&) = delete;
    StoppableRun& operator=(const StoppableRun&) = delete;
};

void runEntry(Shell& shell, const std::string& source) {
    {
        StoppableRun run;
        runMerok(source, shell.session, shell.entryNo);
    }
    shell.entryNo += 1;
}

// An `if` or `repeat` line the header test refuses is reported and dropped;
// an open block stays open.
void rejectHeader(Shell& shell, const std::string& line) {
    std::string detail = " after '" + line + "'";
    if (shell.depth > 0) detail += " [block " + std::to_string(shell.depth) + "]";
    shell.session.reporter.syntax(INVALID_SYNTAX, shell.entryNo, detail);
}

// Runs the block once the parser finds it complete; `alone` is the line when
// the block holds only it. False when the block stays open. A string or
// comment left open waits for its end inside an open block; outside one the
// line runs alone, as the language reads it.
bool readBlock(Shell& shell, const std::string* alone) {
    shell.linesSinceRead = 0;
    LookedAt look(shell.block);
    int open = look.lexer.unterminated ? shell.depth : Parser::blocksLeftOpen(look.tokens);
    if (open > 0) {
        shell.depth = open;
        shell.estimatedDepth = open;
        return false;
    }
    // A line on its own runs without the line feed a collected one gets.
    runEntry(shell, alone ? *alone : shell.block);
    shell.block.clear();
    shell.blockLines = 0;
    shell.depth = 0;
    shell.estimatedDepth = 0;
    shell.trustEstimate = true;
    return true;
}

// The line joins the pending entry, which runs once the parser finds it
// complete.

void addToEntry(Shell& shell, const std::string& line, const std::vector<Token>& lineTokens) {
    const bool alone = shell.block.empty();
    shell.block += line;
    shell.block += '\n';
    shell.blockLines += 1;
    shell.linesSinceRead += 1;
    shell.estimatedDepth -= closingBalance(lineTokens);
    const bool everyLine = shell.blockLines <= READ_EVERY_LINE_UP_TO;
    const bool grown = shell.linesSinceRead >= shell.blockLines / 8;
    const bool mayClose = shell.trustEstimate && shell.estimatedDepth <= 0;
    if (!everyLine && !grown && !mayClose) return;
    if (grown) shell.trustEstimate = true;
    if (!readBlock(shell, alone ? &line : nullptr) && !everyLine && !grown) shell.trustEstimate = false;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name a binding or a function key starts with: "nums" of a chain's
// "nums:n", "sq" of the function key "sq_1". Names the compiler makes up
// begin with "__" and are left out.
std::string leadingName(const std::string& key) {
    std::size_t end = 0;
    while (end < key.size() && isWordChar(key[end])) ++end;
    std::string name = key.substr(0, end);
    return name.starts_with("__") ? std::string() : name;
}

std::string functionName(const std::string& key) {
    std::size_t cut = key.find_last_of('_');
    return leadingName(cut == std::string::npos ? key : key.substr(0, cut));
}

// Tab's words: keywords, built-in words, and every variable, chain and
// function the session has defined, in order and each once.
std::vector<std::string> completions(const Shell& shell, const std::string& prefix) {
    std::set<std::string> words;
    auto offer = [&](const std::string& word) {
        if (!word.empty() && word.starts_with(prefix)) words.insert(word);
    };
    for (std::string_view word : Lexer::keywordWords()) offer(std::string(word));
    for (const std::string& word : Parser::builtinCallWords()) offer(word);
    for (const auto& binding : shell.session.names.slotOf) offer(leadingName(std::string(binding.first)));
    for (const auto& chain : shell.session.vm.chains) offer(leadingName(chain.first));
    for (const auto& function : shell.session.compiler.built.functions) offer(functionName(function.first));
    return {words.begin(), words.end()};
}

// An `info` line runs alone at once, whatever is pending; everything else
// is read by the parser.
void handleLine(Shell& shell, const std::string& line) {
    LookedAt look(line);
    TokenType first = look.tokens.front().type;
    if (first == TokenType::INFO) {
        runEntry(shell, line);
    } else if ((first == TokenType::IF || first == TokenType::REPEAT) && !isBlockLineValid(line)) {
        rejectHeader(shell, line);
    } else {
        addToEntry(shell, line, look.tokens);
    }
}

} // namespace

int runShell(Session& session) {
    std::cout << colour::cyan() << "Merok VM Ready (Type 'exit' to quit)" << colour::reset() << "\n";
    Shell shell(session);
    // Lines piped in are no person's history.
    const std::string historyPath = terminal::inputIsTerminal() ? historyFilePath() : std::string();
    shell.history = loadHistory(historyPath);
    const Completer complete = [&shell](const std::string& prefix) { return completions(shell, prefix); };
    for (;;) {
        printPrompt(shell.depth, shell.entryNo);
        std::optional<std::string> line =
            readLineOrEnd(shell.depth, shell.entryNo, shell.history, shell.historyPos, complete);
        if (!line) {
            // A block long enough to be read only now and then is read a last time.
            if (shell.linesSinceRead > 0) readBlock(shell, nullptr);
            // The input has ended: leave as `exit` does, a pending block unrun.
            std::cout << "\n";
            std::cout.flush();
            return 0;
        }
        if (*line == "exit") return 0;
        if (line->empty()) continue;
        shell.history.push_back(*line);
        shell.historyPos = -1;
        saveHistory(historyPath, shell.history);
        handleLine(shell, *line);
        if (session.vm.quitStatus >= 0) return session.vm.quitStatus;
    }
}
