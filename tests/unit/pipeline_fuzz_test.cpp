// The whole pipeline (lexer, parser, compiler, machine) against broken and
// hostile programs. Each program runs through runMerok in a forked child with
// a time bound: a child that dies of a signal other than the time bound, or
// exits with a non-zero status (how a sanitizer report ends it), is a fault.
// A child stopped by the time bound before its program was compiled hangs in
// the front end, which is a fault too; one stopped while its program runs is
// fine (random programs may loop forever).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "lexer/lexer.h"
#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

std::string repeated(const std::string& piece, int count) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// piece(0) sep piece(1) sep ... piece(count - 1)
std::string joined(int count, const std::string& separator, const std::function<std::string(int)>& piece) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += piece(i);
    }
    return out;
}

std::string visible(const std::string& text, std::size_t limit = 3000) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 32 && c < 127)) {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() >= limit) out += "\n... (" + std::to_string(text.size()) + " bytes in all)";
    return out;
}

// ---- Running cases in a child process ----------------------------------------

// The units a case runs, one after the other on the same machine and compiler
// (a shell session runs its entries the same way).
using Units = std::vector<std::string>;

struct Verdict {
    bool fault = false;
    std::string what; // how the child ended, for the failure message
};

// How long the lexer, parser and compiler may take over one case before the
// case counts as hanging there.
constexpr int FRONT_END_SECONDS = 20;

struct Batch {
    const std::vector<Units>& cases;
    std::string folder;
    int seconds = 1;         // time bound of each case
    bool mayTimeOut = false; // a time-out while a case runs is fine (it may loop forever)
    std::string errorFile;   // where the child's standard error goes (empty: /dev/null)
};

// What the child tells the parent about each case: its number, then 'b' when
// it begins and 'c' once its front end is done.
struct Progress {
    uint32_t index = 0;
    char phase = 0;
};

void tell(int pipe, uint32_t index, char phase) {
    Progress progress{index, phase};
    if (write(pipe, &progress, sizeof progress) != static_cast<ssize_t>(sizeof progress)) _exit(3);
}

// Runs each case from `from` on, each on a fresh machine and compiler under
// its own time bound. When a case may time out, its front end runs alone
// first, so that a time-out can be told apart: one before 'c' is a hang in
// the lexer, parser or compiler.
[[noreturn]] void runChild(const Batch& batch, std::size_t from, int progressPipe) {
    int null = open("/dev/null", O_RDWR);
    int errors = batch.errorFile.empty() ? null : open(batch.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    if (chdir(batch.folder.c_str()) != 0) _exit(3);
    setenv("TMPDIR", batch.folder.c_str(), 1);
    for (std::size_t i = from; i < batch.cases.size(); ++i) {
        const Units& units = batch.cases[i];
        tell(progressPipe, static_cast<uint32_t>(i), 'b');
        // A front end that is only slow (a loaded machine, a sanitizer build) is
        // no hang: it gets a bound of its own, far above what any case needs.
        alarm(static_cast<unsigned>(batch.mayTimeOut ? FRONT_END_SECONDS : batch.seconds));
        if (batch.mayTimeOut) {
            Compiler compiler;
            for (const std::string& unit : units) {
                Lexer lexer(unit, 1);
                std::vector<Token> tokens = lexer.tokenize();
                if (!lexer.hadError) compiler.compile(tokens);
            }
        }
        tell(progressPipe, static_cast<uint32_t>(i), 'c');
        if (batch.mayTimeOut) alarm(static_cast<unsigned>(batch.seconds));
        {
            auto session = std::make_unique<Session>();
            int32_t line = 1;
            for (const std::string& unit : units) {
                runMerok(unit, *session, line);
                line += 7;
            }
        }
        std::cout.flush();
        alarm(0);
    }
    _exit(0);
}

struct BatchResult {
    Verdict verdict;
    std::size_t last = 0;  // the case the child was in when it ended
    bool finished = false; // every case ran to its end
};

BatchResult runBatch(const Batch& batch, std::size_t from) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {{true, "pipe() failed"}, from};
    std::cout.flush();
    std::cerr.flush();
    pid_t child = fork();
    if (child < 0) return {{true, "fork() failed"}, from};
    if (child == 0) {
        close(pipeEnds[0]);
        runChild(batch, from, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    // Read while the child runs, so that a full pipe never blocks it.
    Progress progress{static_cast<uint32_t>(from), 0}, next;
    while (read(pipeEnds[0], &next, sizeof next) == static_cast<ssize_t>(sizeof next)) progress = next;
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}

    BatchResult result;
    result.last = progress.index;
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) {
            result.finished = true;
            return result;
        }
        result.verdict = {true, "exited with status " + std::to_string(WEXITSTATUS(status)) + " (a sanitizer report?)"};
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        if (!batch.mayTimeOut)
            result.verdict = {true, "timed out"};
        else if (progress.phase != 'c')
            result.verdict = {true, "timed out in the lexer, parser or compiler"};
    } else if (WIFSIGNALED(status)) {
        result.verdict = {true, std::string("died of signal ") + strsignal(WTERMSIG(status))};
    } else {
        result.verdict = {true, "ended in an unknown way"};
    }
    return result;
}

// Runs every case; calls `fault` with each faulty case's number and verdict.
// A child goes on from case to case, and a new one takes over after a case
// that ended it.
void runAll(const Batch& batch, const std::function<void(std::size_t, const Verdict&)>& fault) {
    std::size_t from = 0;
    while (from < batch.cases.size()) {
        BatchResult result = runBatch(batch, from);
        if (result.finished) return;
        if (result.verdict.fault) fault(result.last, result.verdict);
        from = result.last + 1;
    }
}

Verdict runCase(const Units& units, const std::string& folder, int seconds, bool mayTimeOut,
                const std::string& errorFile = std::string()) {
    std::vector<Units> cases{units};
    Batch batch{cases, folder, seconds, mayTimeOut, errorFile};
    return runBatch(batch, 0).verdict;
}

// The standard error of a faulty case, run again with it captured.
std::string errorTail(const Units& units, const std::string& folder, int seconds) {
    std::string file = folder + "/stderr.txt";
    runCase(units, folder, seconds, true, file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    if (all.size() > 4000) all = "..." + all.substr(all.size() - 4000);
    return all;
}

// A scratch folder the children work in: attach and include find their files
// here, and nothing a program does lands in the source tree.
class Sandbox {
public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "merok_fuzz_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return; // the tests check that folder is not empty
        folder = name.data();
        put("lib.mrk", "#f twice(v) return v * 2 #ef\nlimit = 3 items:n = 1, 2, 3\n"
                       "#f down(k) if k > 0 return down(k - 1) ; return 0 #ef\nwrite \"lib\"\n");
        put("self.mrk", "attach \"self.mrk\" include \"self.mrk\" #f again() include \"self.mrk\" #ef again()\n");
        put("ping.mrk", "#f ping() return 1 #ef include \"pong.mrk\" attach \"pong.mrk\" as po\n");
        put("pong.mrk", "#f ping() return 2 #ef include \"ping.mrk\" attach \"ping.mrk\" as pi\n");
        put("broken.mrk", "#f half( if x > ( repeat i to write 99999999999999999999999 \"open");
        // Files that pull themselves in again and again: under ever new
        // selectors, under ever new spellings of their path, from deep inside
        // blocks, and a chain of files each nested deep.
        put("selfinc.mrk", joined(300, "\n", [](int i) { return "include \"selfinc.mrk\" except v" + std::to_string(i); }));
        put("selfatt.mrk", joined(300, "\n", [](int i) { return "attach \"" + repeated("./", i + 1) + "selfatt.mrk\""; }));
        put("deepself.mrk", "x = 1\n" + joined(20, "\n", [](int i) {
                                return repeated("if x > 0 ", 150) + "include \"deepself.mrk\" except v" +
                                       std::to_string(i) + repeated(" ;", 150);
                            }));
        for (int i = 0; i < 20; ++i)
            put("chain" + std::to_string(i) + ".mrk", "x = 1 " + repeated("if x > 0 ", 190) + "include \"chain" +
                                                          std::to_string(i + 1) + ".mrk\"" + repeated(" ;", 190));
        copyFixtures();
    }
    ~Sandbox() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;

private:
    // The golden scripts' fixture files, so that spliced scripts find what
    // they attach and include.
    void copyFixtures() {
        namespace fs = std::filesystem;
        const fs::path scripts = fs::path(__FILE__).parent_path().parent_path() / "scripts";
        std::error_code ec;
        fs::create_directory(fs::path(folder) / "fixtures", ec);
        for (fs::recursive_directory_iterator it(scripts, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file() || it->path().parent_path().filename() != "fixtures") continue;
            std::error_code ignored;
            fs::copy_file(it->path(), fs::path(folder) / "fixtures" / it->path().filename(),
                          fs::copy_options::skip_existing, ignored);
        }
    }
    void put(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
};

// ---- The program generator ----------------------------------------------------

// Random programs from the language's own pieces: real keywords, names, chain
// forms, literals of every size, operators and blocks, then broken up (cut off
// half-way, spans dropped or doubled, stray tokens and bytes put in).
class ProgramGenerator {
public:
    explicit ProgramGenerator(uint32_t seed) : random(seed) {}

    // Most programs keep to the grammar, start from a few definitions and
    // mostly run; the rest use every form anywhere and are broken up.
    std::string program() {
        wild = chance(35);
        std::string text;
        if (wild && chance(20)) return mutate(tokenSoup(static_cast<int>(pick(80))));
        if (!wild) {
            static const char* const prelude[] = {
                "x = 1 ", "y = 2.5 ", "text = \"abc\" ", "#f f(a) return a + 1 #ef ", "#f g(a, b) return a * b #ef ",
                "nums:n = 3, 1, 2 ", "people:n (name, age) = (\"ann\", 31), (\"bob\", 27) ", "d1:x = 5 ",
                "#m m() before: write \"in\" after: write \"out\" #ef ", "nums:n:go(k) write k ; ", "e:n = 1 ",
                "c:n ", "attach \"lib.mrk\" as lib ", "#f down(k) if k > 0 return down(k - 1) ; return 0 #ef "};
            for (const char* piece : prelude)
                if (chance(40)) text += piece;
        }
        int statements = 1 + static_cast<int>(pick(wild ? 12 : 8));
        for (int i = 0; i < statements; ++i) text += statement(0) + (chance(50) ? "\n" : " ");
        if (!wild) return chance(10) ? text.substr(0, pick(static_cast<uint32_t>(text.size()))) : text;
        return mutate(text);
    }

    // A program spliced from the line ranges of real scripts, with words
    // swapped, lines dropped or doubled, and cut off half-way at times.
    std::string spliced(const std::vector<std::string>& scripts) {
        std::vector<std::string> lines;
        for (int part = 1 + static_cast<int>(pick(3)); part > 0; --part) {
            std::vector<std::string> source = splitLines(scripts[pick(static_cast<uint32_t>(scripts.size()))]);
            if (source.empty()) continue;
            std::size_t from = pick(static_cast<uint32_t>(source.size()));
            std::size_t count = 1 + pick(static_cast<uint32_t>(source.size() - from));
            lines.insert(lines.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                         source.begin() + static_cast<std::ptrdiff_t>(from + count));
        }
        for (int edit = static_cast<int>(pick(6)); edit > 0 && !lines.empty(); --edit) {
            std::size_t at = pick(static_cast<uint32_t>(lines.size()));
            switch (pick(5)) {
            case 0: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]); break;
            case 2: lines[at] = swapWord(lines[at]); break;
            case 3: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), statement(1)); break;
            default: std::swap(lines[at], lines[pick(static_cast<uint32_t>(lines.size()))]); break;
            }
        }
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        if (chance(15)) text.resize(pick(static_cast<uint32_t>(text.size()) + 1));
        return text;
    }

private:
    std::mt19937 random;
    bool wild = false;

    static std::vector<std::string> splitLines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // One blank-separated word of the line replaced by a piece of the language.
    std::string swapWord(const std::string& line) {
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) starts.push_back(i);
        if (starts.empty()) return piece();
        std::size_t start = starts[pick(static_cast<uint32_t>(starts.size()))];
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        return line.substr(0, start) + (chance(50) ? piece() : atom()) + line.substr(end);
    }

    uint32_t pick(uint32_t n) { return n == 0 ? 0 : random() % n; }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
    template <std::size_t N> std::string from(const char* const (&list)[N]) { return list[pick(N)]; }

    std::string name() {
        static const char* const names[] = {"x", "y", "z", "a", "b", "c", "e", "i", "k", "n", "total", "nums",
                                            "people", "a1", "z9", "v", "text", "p", "d1", "car1", "lib",
                                            "items", "limit", "_u", "X"};
        return from(names);
    }
    std::string chain() {
        static const char* const chains[] = {"nums", "people", "d", "items", "c", "lib.items", "car", "e"};
        return from(chains);
    }
    std::string field() {
        static const char* const fields[] = {"name", "age", "color", "x", "len", "n1", "go"};
        return from(fields);
    }
    std::string function() {
        static const char* const defined[] = {"f", "g", "down", "lib.twice", "adr", "val", "nope", "f", "g"};
        if (!wild) return from(defined);
        static const char* const functions[] = {"f", "g", "twice", "down", "ping", "lib.twice", "po.ping",
                                                "again", "nope", "sqrt", "create", "read", "plus", "clear",
                                                "remove", "close", "eof", "fetch", "parseJson", "toJson",
                                                "jsonpretty", "adr", "val"};
        return from(functions);
    }

    std::string literal() {
        static const char* const literals[] = {
            "0", "1", "2", "3", "7", "10", "255", "2147483647", "2147483648", "-2147483648",
            "9223372036854775807", "4294967296", "1.5", "0.0", "3.", "1.2.3", "0.1", "1e5", "2.50",
            "\"\"", "\"hi\"", "\"a\\\"b\"", "\"rev\"", "\"x y\"", "\"\\\\\"", "\"12\"", "\"1.5\"", "\"true\"",
            "true", "false", "maybe", "TRUE", "Maybe", "\"{\\\"a\\\": [1, 2, {\\\"b\\\": null}]}\"", "\"[1,\""};
        if (wild && chance(2)) return "99999999999999999999";             // out of range: the unit never runs
        if (wild && chance(2)) return "1" + std::string(320, '0') + ".5"; // beyond a double
        if (chance(3)) return "\"" + std::string(pick(3000), 'w') + "\"";
        return from(literals);
    }

    std::string atom() {
        if (!wild) {
            switch (pick(8)) {
            case 0:
            case 1: return literal();
            case 2:
            case 3:
            case 4: return name();
            case 5: return chain() + ":n[" + std::to_string(pick(4)) + "]";
            case 6: return chain() + ":" + field();
            default: return "nums:n[" + name() + "]";
            }
        }
        switch (pick(14)) {
        case 0:
        case 1:
        case 2: return literal();
        case 3:
        case 4:
        case 5: return name();
        case 6: return chain() + ":n";
        case 7: return chain() + ":n[" + smallExpression() + "]";
        case 8: return chain() + ":" + field();
        case 9: return name() + "[" + smallExpression() + "]" + (chance(50) ? ":" + field() : "");
        case 10: return "lib." + name();
        case 11: return chance(30) ? "user:" + (chance(50) ? std::string("Name? ") : std::string()) + "\n" : literal();
        case 12: return chain() + ":" + field() + ":" + field();
        default: return "a.b";
        }
    }

    std::string smallExpression() { return chance(70) ? atom() : expression(3); }
    int maxDepth() const { return wild ? 5 : 2; }

    std::string arguments(int depth) {
        int count = static_cast<int>(pick(4));
        std::string out;
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += chance(80) ? ", " : " ";
            out += expression(depth + 1);
        }
        return out;
    }

    std::string builtin(int depth) {
        static const char* const plain[] = {"len", "sort", "unique", "sum", "avg", "cmax", "cmin", "reverse"};
        switch (pick(6)) {
        case 0: return from(plain) + "(" + chain() + ":n)";
        case 1: return "merge(" + chain() + ":n, " + chain() + ":n)";
        case 2: return "self(" + chain() + ":n, " + expression(depth + 1) + (chance(50) ? ", (" + arguments(depth) + ")" : "") + ")";
        case 3: {
            static const char* const searches[] = {"contains", "indexof", "join"};
            return from(searches) + "(" + chain() + ":n, " + expression(depth + 1) + ")";
        }
        case 4: return "exe(" + chain() + ":n, " + expression(depth + 1) + (chance(50) ? ", " + expression(depth + 1) : "") + ")";
        default:
            return "exe(" + (chance(50) ? name() : "(" + name() + ", " + name() + ")") + ", " + expression(depth + 1) + ")";
        }
    }

    std::string expression(int depth) {
        if (depth > maxDepth() || chance(wild ? 30 : 45)) return atom();
        static const char* const operators[] = {" + ", " - ", " * ", " / ", " % ", " ^ ", " == ", " != ",
                                                " < ", " > ", " <= ", " >= ", " && ", " || "};
        switch (pick(9)) {
        case 0:
        case 1:
        case 2: return expression(depth + 1) + from(operators) + expression(depth + 1);
        case 3: return "(" + expression(depth + 1) + ")";
        case 4: return (chance(50) ? "-" : "!") + expression(depth + 1);
        case 5: return function() + "(" + arguments(depth) + ")";
        case 6: return builtin(depth);
        case 7: return name() + "(" + arguments(depth) + ")";
        default: return chain() + ":" + field() + "(" + arguments(depth) + ")";
        }
    }

    std::string condition(int depth) {
        static const char* const comparisons[] = {" > ", " < ", " == ", " != ", " >= ", " <= "};
        if (chance(15)) return expression(depth + 1);
        std::string out = expression(depth + 1) + from(comparisons) + expression(depth + 1);
        if (chance(20)) out = "(" + out + ") && (" + condition(depth + 1) + ")";
        return out;
    }

    std::string block(int depth) {
        int count = static_cast<int>(pick(4));
        std::string out;
        for (int i = 0; i < count; ++i) out += " " + statement(depth + 1);
        return out + " ";
    }

    std::string names() {
        return joined(1 + static_cast<int>(pick(3)), chance(80) ? ", " : " ", [this](int) { return name(); });
    }

    std::string statement(int depth) {
        if (depth > 4) return name() + " = " + atom();
        switch (pick(37)) {
        case 0:
        case 1:
        case 2: return name() + " = " + expression(0) + (chance(10) ? " alias " + name() : "");
        case 3: return name() + ", " + name() + (chance(50) ? ", " + name() : "") + " = " + expression(0) + ", " + expression(0);
        case 4: {
            static const char* const ranges[] = {"a--e = 1--5", "x--z = 7", "a--c = 1--3", "c--a = 1", "y--b1 = 0",
                                                 "a--e = 1--4", "a--a = 1--1", "b--d = 3--1", "a--z99 = 0"};
            return from(ranges);
        }
        case 5: {
            static const char* const steps[] = {"++", "--", " += 2", " -= 1", " += \"s\"", " -= 1.5"};
            return name() + from(steps);
        }
        case 6:
        case 7: return "write " + expression(0) + (chance(40) ? ", " + expression(0) : "") + (chance(20) ? ", " + std::to_string(pick(4)) : "");
        case 8: return "write " + chain() + ":n";
        case 9: return "writes " + arguments(0) + (chance(50) ? " ;" : "");
        case 10:
        case 11: {
            std::string out = "if " + condition(depth) + block(depth);
            if (chance(30)) out += "else" + block(depth);
            else if (chance(20)) out += "else if " + condition(depth) + block(depth) + "else" + block(depth);
            return out + ";";
        }
        case 12: return "repeat i to " + (chance(50) ? std::to_string(pick(5)) : "(" + std::to_string(pick(4)) + ", " + std::to_string(pick(4)) + (chance(50) ? ", -1" : "") + ")") + block(depth) + ";";
        case 13: {
            // Each depth counts with its own name, so inner loops do not reset outer ones.
            std::string k = "k" + std::to_string(depth);
            return k + " = 0 repeat (" + k + " < " + std::to_string(pick(5)) + ") " + k + "++" + block(depth) + ";";
        }
        case 14:
            // Mostly counted: a loop on a random condition often never ends, and
            // each one costs a whole time bound.
            if (chance(70)) return "q = 0 repeat (q < 3) q++" + block(depth) + ";";
            return "repeat (" + condition(depth) + ")" + block(depth) + ";";
        case 15: return "check " + expression(1) + " 1:" + block(depth) + "2-5:" + block(depth) + "\"x\":" + block(depth) + (chance(50) ? "end:" + block(depth) : "") + ";";
        case 16: {
            static const char* const labels[] = {"", "UNDEFINED_VAR", "TYPE_MISMATCH", "DIVISION_BY_ZERO", "done"};
            return "when:" + block(depth) + "then " + from(labels) + ":" + block(depth) + (chance(50) ? "then:" + block(depth) : "") + ";";
        }
        case 17: {
            static const char* const heads[] = {"f", "g", "f", "twice", "x"};
            return "#f " + from(heads) + "(" + (chance(60) ? names() : "") + ")" + block(depth) + (chance(50) ? "return " + expression(1) : "") + " #ef";
        }
        case 18: return "#m " + std::string(chance(50) ? "m" : "trace") + "()" + (chance(70) ? " before:" + block(depth) : "") + (chance(70) ? " after:" + block(depth) : "") + " #ef";
        case 19: return chain() + ":n:" + field() + "(" + (chance(50) ? names() : "") + ")" + block(depth) + ";";
        case 20: return function() + "(" + arguments(0) + ")" + (chance(30) ? " [m, trace]" : "");
        case 21: return name() + " = " + function() + "(" + arguments(0) + ") [" + (chance(50) ? "m" : "trace, m") + "]";
        case 22: return chain() + (chance(50) ? "1" : "") + ":" + field() + "(" + arguments(0) + ")";
        case 23: return chain() + "[" + smallExpression() + "]:" + field() + "(" + arguments(0) + ")";
        case 24: {
            static const char* const words[] = {"return", "break", "continue", "return", "cls", "clear"};
            std::string word = from(words);
            return word == "return" ? word + " " + expression(1) : word;
        }
        case 25: return "const " + name() + " = " + expression(1);
        case 26: {
            static const char* const files[] = {"\"lib.mrk\"", "\"missing.mrk\"", "\"self.mrk\"", "\"ping.mrk\"",
                                                "\"broken.mrk\"", "\"\"", "\".\"", "\"no/such/dir/x.mrk\""};
            if (chance(50)) return "attach " + from(files) + (chance(50) ? " as " + std::string(chance(50) ? "lib" : name()) : "");
            return "include " + from(files) + (chance(40) ? std::string(chance(50) ? " only " : " except ") + names() : "");
        }
        case 27: {
            static const char* const targets[] = {"x", "write", "if", "repeat", "nums:n", "people:n", "5"};
            return "info " + from(targets);
        }
        case 28: return builtin(1);
        case 29: return name() + " -> " + names();
        case 30: return (chance(50) ? "dealias " : "") + name();
        case 31: {
            std::string out = chain() + ":n";
            if (chance(40)) out += " (" + field() + ", " + field() + (chance(30) ? "(sub, other)" : "") + ")";
            if (chance(80)) out += " = " + (chance(50) ? "(" + arguments(1) + "), (" + arguments(1) + ")" : arguments(1));
            return out;
        }
        case 32: return chain() + "[" + smallExpression() + "]" + (chance(40) ? ":" + field() : "") + " = " + expression(1);
        case 33: return chain() + (chance(50) ? "1" : "") + ":" + field() + " = " + expression(1);
        case 34: {
            // Files: the working copies land in the child's own temporary folder.
            static const char* const files[] = {
                "h = create(\"f.txt\")", "plus(h, \"line\", \"a\")", "plus(h, 12, \"w\")", "write read(h, \"l\")",
                "write read(h, \"t\")", "write eof(h)", "write fetch(h, 1, 2, \"x\")", "write fetch(h, \"x\")",
                "clear(h)", "clear(h, \"line\")", "close(h)", "remove(h)", "h2 = create(\"../up.txt\")",
                "h = create(\"\")", "write read(5, \"l\")"};
            return from(files);
        }
        case 35: {
            static const char* const json[] = {
                "parseJson(\"j\", \"{\\\"a\\\": 1, \\\"b\\\": [1, 2, {\\\"c\\\": \\\"x\\\"}]}\")",
                "parseJson(\"j\", \"[[[[[[1]]]]]]\")", "parseJson(\"j\", \"{\")", "parseJson(\"j\", text)",
                "write toJson(nums)", "write toJson(people)", "write toJson(j)", "write jsonpretty(\"{\\\"a\\\":[1,{}]}\")",
                "write jsonpretty(\"[\")", "write j:a", "write j1:b"};
            return from(json);
        }
        default: {
            // The project's test power: its functions take and leave values on the stack.
            static const char* const power[] = {"load testpower", "add(1, 2)", "write add(\"x\")", "query(7)",
                                                "r:n = range(3)", "team(\"tm\")", "fail(\"x\")",
                                                "write glue(\"a\", 1)", "write handshake()", "info testpower",
                                                "load second", "load noinit", "x = add(add(1, 2), range(2))"};
            return from(power);
        }
        }
    }

    // A token sequence with no grammar at all.
    std::string tokenSoup(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += piece() + (chance(80) ? " " : "");
        return out;
    }

    std::string piece() {
        static const char* const pieces[] = {
            "x", "=", "1", "(", ")", ",", ";", "if", "else", "write", "writes", "repeat", "to", ">", "<", "==",
            "&&", "||", "!", "-", "--", "++", "+=", "-=", "->", "[", "]", ":", "nums:n", "nums:n:go", "c:f", "a.b",
            "when", "when:", "then", "then:", "check", "end:", "end", "#f", "#m", "#ef", "before:", "after:", "exe",
            "\"s\"", "user:", "\n", "f", "return", "break", "continue", "const", "attach", "include", "as", "only",
            "except", "alias", "dealias", "info", "len", "self", "merge", "join", "adr", "val", ".", "^", "%", "*",
            "/", "cls", "2147483648", "1.5", "maybe", "\\\\ note\n", "'''", "\"", "#"};
        return from(pieces);
    }

    std::string mutate(std::string text) {
        if (text.empty()) return text;
        if (chance(25)) text.resize(pick(static_cast<uint32_t>(text.size()))); // cut off half-way
        for (int i = static_cast<int>(pick(3)); i > 0 && !text.empty(); --i) {
            std::size_t at = pick(static_cast<uint32_t>(text.size()));
            switch (pick(6)) {
            case 0: text.erase(at, pick(20)); break;
            case 1: text.insert(at, " " + piece() + " "); break;
            case 2: text.insert(at, text.substr(at, pick(40))); break;
            case 3: text.insert(at, 1, static_cast<char>(pick(256))); break;
            case 4: text.insert(at, chance(50) ? std::string(1, '\0') : std::string("\xc3\xa9\xff")); break;
            default: text.insert(at, " ; "); break;
            }
        }
        return text;
    }
};

// The generated part runs this many programs; MEROK_FUZZ_CASES and
// MEROK_FUZZ_SEED run other amounts and seeds.
int caseCount() {
    if (const char* text = std::getenv("MEROK_FUZZ_CASES")) return std::atoi(text);
    return SANITIZED ? 1200 : 2000;
}

uint32_t firstSeed() {
    if (const char* text = std::getenv("MEROK_FUZZ_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return 20260101;
}

TEST(PipelineFuzz, RandomProgramsNeverCrashOrHangTheFrontEnd) {
    Sandbox sandbox;
    ASSERT_FALSE(sandbox.folder.empty());
    const uint32_t first = firstSeed();
    std::vector<Units> cases;
    for (int i = 0, count = caseCount(); i < count; ++i) {
        uint32_t seed = first + static_cast<uint32_t>(i);
        ProgramGenerator generator(seed);
        Units units{generator.program()};
        // Every third case runs a second unit on the same machine and compiler.
        if (seed % 3 == 0) units.push_back(generator.program());
        cases.push_back(std::move(units));
    }
    Batch batch{cases, sandbox.folder, 1, true, {}};
    int faults = 0;
    runAll(batch, [&](std::size_t index, const Verdict& verdict) {
        if (++faults > 5) return;
        const Units& units = cases[index];
        std::string shown;
        for (const std::string& unit : units) shown += "---- unit ----\n" + visible(unit) + "\n";
        ADD_FAILURE() << "seed " << first + index << ": " << verdict.what << "\n"
                      << shown << "---- standard error ----\n"
                      << errorTail(units, sandbox.folder, batch.seconds);
    });
}

// The golden scripts and the tour, read from the source tree.
std::vector<std::string> scriptCorpus() {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
    std::vector<std::string> scripts;
    std::error_code ec;
    for (const fs::path& folder : {root / "tests" / "scripts", root / "examples"}) {
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".mrk") continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            scripts.push_back(text.str());
        }
    }
    std::sort(scripts.begin(), scripts.end()); // the same order whatever the directory order
    return scripts;
}

TEST(PipelineFuzz, SplicedScriptsNeverCrashOrHangTheFrontEnd) {
    Sandbox sandbox;
    ASSERT_FALSE(sandbox.folder.empty());
    const std::vector<std::string> corpus = scriptCorpus();
    ASSERT_FALSE(corpus.empty()) << "no scripts found beside " << __FILE__;
    const uint32_t first = firstSeed() + 7777777;
    std::vector<Units> cases;
    for (int i = 0, count = caseCount() / 2; i < count; ++i) {
        uint32_t seed = first + static_cast<uint32_t>(i);
        ProgramGenerator generator(seed);
        Units units{generator.spliced(corpus)};
        if (seed % 2 == 0) units.push_back(generator.spliced(corpus));
        cases.push_back(std::move(units));
    }
    Batch batch{cases, sandbox.folder, 1, true, {}};
    int faults = 0;
    runAll(batch, [&](std::size_t index, const Verdict& verdict) {
        if (++faults > 5) return;
        const Units& units = cases[index];
        std::string shown;
        for (const std::string& unit : units) shown += "---- unit ----\n" + visible(unit) + "\n";
        ADD_FAILURE() << "seed " << first + index << " (spliced): " << verdict.what << "\n"
                      << shown << "---- standard error ----\n"
                      << errorTail(units, sandbox.folder, batch.seconds);
    });
}

// ---- Hand-made hostile programs ---------------------------------------------------

struct HostileCase {
    const char* name;
    std::function<Units()> units;
    bool together = false; // also run all units in order on one machine
};

std::string variableList(int count) {
    return joined(count, ", ", [](int i) { return "v" + std::to_string(i); });
}

std::string numberList(int count) {
    return joined(count, ", ", [](int i) { return std::to_string(i); });
}

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        // Deep nesting of every kind.
        {"parentheses", [] { return Units{"x = " + repeated("(", 100000) + "1" + repeated(")", 100000) + " write x"}; }},
        {"negations", [] { return Units{"write " + repeated("-", 100000) + "1 write " + repeated("- ", 199) + "1"}; }},
        {"nots", [] { return Units{"write " + repeated("!", 100000) + "true"}; }},
        {"ifs", [] { return Units{"x = 2 " + repeated("if x > 1 ", 20000) + "write x " + repeated(";", 20000)}; }},
        {"else-if chain", [] { return Units{"x = 1 if x > 5 write 1 " + repeated("else if x > 2 write 2 ", 20000) + "else write 3 ;"}; }},
        {"else then if", [] { return Units{"x = 1 " + repeated("if x > 5 write 1 else\n", 20000) + repeated(";\n", 20000)}; }},
        {"repeats", [] { return Units{repeated("repeat i to 1 ", 20000) + repeated(";", 20000)}; }},
        {"while loops", [] { return Units{repeated("repeat (x < 1) ", 20000) + repeated(";", 20000)}; }},
        {"checks", [] { return Units{"x = 1 " + repeated("check x 1: ", 20000) + repeated(";", 20000)}; }},
        {"whens", [] { return Units{repeated("when: ", 20000) + repeated("then: ;", 20000)}; }},
        {"thens", [] { return Units{"when: x = 1 " + repeated("then: when: ", 20000) + repeated(";", 40000)}; }},
        {"functions", [] { return Units{repeated("#f f() ", 20000) + repeated("#ef ", 20000) + "f()"}; }},
        {"modifiers", [] { return Units{repeated("#m m() before: ", 20000) + repeated("#ef ", 20000)}; }},
        {"methods", [] { return Units{repeated("d:n:go() ", 20000) + repeated(";", 20000) + " d1:x = 1 d1:go()"}; }},
        {"calls", [] { return Units{"x = " + repeated("f(", 100000) + repeated(")", 100000)}; }},
        {"indexes", [] { return Units{"x = " + repeated("a[", 100000) + "1" + repeated("]", 100000)}; }},
        {"chain indexes", [] { return Units{"c:n = 1 x = " + repeated("c:n[", 100000) + "1" + repeated("]", 100000)}; }},
        {"chain functions", [] { return Units{"c:n = 1 x = " + repeated("self(c:n, (", 50000) + "1" + repeated("))", 50000)}; }},
        {"queries", [] { return Units{"c:n = 1, 2 x = " + repeated("exe(c:n, ", 50000) + "1" + repeated(")", 50000)}; }},
        {"value groups", [] { return Units{"c:n = " + repeated("(", 100000) + "1" + repeated(")", 100000) + " write c:n"}; }},
        {"key groups", [] { return Units{"c:n (" + repeated("k(", 50000) + repeated(")", 50000) + ") = 1"}; }},
        {"member names", [] { return Units{"x = c:a" + repeated(":b", 100000) + " c:a" + repeated(":b", 100000) + " = 1"}; }},
        {"when in function in loop", [] {
             std::string nest;
             for (int i = 0; i < 4000; ++i) {
                 static const char* const opens[] = {"if x > 1 ", "repeat i to 1 ", "when: ", "check x 1: ", "#f f() ",
                                                     "d:n:go() ", "#m m() before: ", "write (", "exe(c:n, "};
                 nest += opens[i % 9];
             }
             return Units{nest, nest + repeated("; #ef ) ", 4000)};
         }},
        // Expressions of 100,000 terms and lists of 100,000 values.
        {"long expressions", [] {
             static const char* const operators[] = {" + ", " - ", " * ", " / ", " % ", " ^ ", " == ", " != ",
                                                     " < ", " && ", " || "};
             std::string terms = joined(100000, "", [](int i) { return std::string(i ? operators[i % 11] : "") + "x"; });
             return Units{"x = 2 y = " + terms + " write y",
                          // Text grows with every term, so this one is kept shorter.
                          "write " + joined(20000, " + ", [](int i) { return i % 2 ? "\"s\"" : "1.5"; }),
                          "if x" + repeated(" + x", 100000) + " write 1 ;"};
         }},
        {"long value lists", [] {
             return Units{"write " + numberList(100000) + ", \"end\"", "writes " + joined(100000, " ", [](int) { return "1"; }),
                          "x = 1 write x, 100000", "#f f(a) return a #ef x = f(" + numberList(100000) + ")"};
         }},
        {"many parameters", [] {
             return Units{"#f g(" + variableList(100000) + ") return v0 + v99999 #ef write g(" + numberList(100000) + ")",
                          "d1:x = 1 d:n:m(" + variableList(30000) + ") write v5 ; d1:m(" + numberList(30000) + ")",
                          "d:n = 1 d:n:m(" + variableList(5000) + ") write v5 ; d[1]:m(" + numberList(5000) + ")"};
         }},
        {"many locals", [] {
             std::string body = joined(30000, " ", [](int i) { return "w" + std::to_string(i) + " = " + std::to_string(i); });
             return Units{"#f h(k) " + body + " if k < 3 h(k + 1) ; #ef h(1)"};
         }},
        // Multi-assignments beyond the slots.
        {"multi-assignments", [] {
             return Units{"a--z3846 = 0", "a--z3845 = 0 write z100", "a--z800 = 1--20826",
                          variableList(50000) + " = " + numberList(50000), variableList(30000) + " = 7",
                          "a--z99999999999999999999999 = 1", "a, b = 0--9223372036854775807, 1",
                          "a--b = 1--9223372036854775807", "a = 9223372036854775806--9223372036854775807"};
         }},
        // Chains filled past the 20,000 slots.
        {"chains past the slots", [] {
             return Units{"c:n = " + numberList(25000) + " write len(c:n)",
                          "repeat i to 25000 d:n[i] = i ; write len(d:n)",
                          "e:n = 1 repeat i to 25000 self(e:n, i) ;",
                          "p:n (a, b) = " + joined(15000, ", ", [](int i) { return "(" + std::to_string(i) + ", \"v\")"; }),
                          "f:n = 1, 2 repeat i to 20 f:n = merge(f:n, f:n) ; write len(f:n)",
                          "repeat i to 30000 q[i]:f = i ;",
                          "#f fill(k) repeat j to 30000 g:n[j] = j ; #ef fill(1) write exe(g:n, g * 2)",
                          "write exe(c:n, c * 2) s:n = exe(c:n, c, c > 3) sort(c:n) unique(c:n) reverse(c:n)",
                          "h:n = 1 write join(h:n, \"-\") x = 5 adr(x) write val(adr(x))"};
         }, true},
        // Recursion past the limits in functions, methods and modifiers.
        {"function recursion", [] {
             return Units{"#f f(n) return f(n + 1) #ef write f(1)", "write f(1) #f ok() return 2 #ef write ok()",
                          "#f g(n) a = 1 b = 2 return h(n) #ef #f h(n) return g(n + 1) #ef g(1)",
                          "#f r(n) c:n[n] = n return r(n + 1) #ef r(1) write r(1)",
                          "#f w(n) when: w(n + 1) then: write n ; #ef w(1)",
                          "#f q(n) return exe(z:n, q(n)) #ef z:n = 1, 2 write q(1)"};
         }, true},
        {"method recursion", [] {
             return Units{"d1:x = 1 d:n:go(k) d1:go(k + 1) ; d1:go(1)",
                          "e:n = 1, 2 e:n:go(k) e[1]:go(k + 1) ; e[1]:go(1)", "d1:go(1) e[2]:go(1)"};
         }, true},
        {"modifier recursion", [] {
             return Units{"#m m() before: f() [m] #ef #f f() return 1 #ef f() [m]",
                          "#m a() after: g() [a] #ef #f g() return 2 #ef x = g() [a]",
                          "#m b() before: h() #ef #f h() k() [b] #ef #f k() return h() #ef h()", "f() [m] write 1"};
         }, true},
        // Very long strings and names.
        {"long strings and names", [] {
             std::string text(5000000, 'a');
             std::string name(1000000, 'n');
             return Units{"x = \"" + text + "\" write x y = x + x write len(y)", name + " = 1 write " + name,
                          "write \"" + std::string(100000, 'q') + "\", 100", "\"" + text,
                          "s = \"ab\" repeat i to 20 s = s + s ; write s",
                          "#f " + name + "(" + name + ") return " + name + " #ef write " + name + "(1)",
                          name + ":n = 1, 2 write " + name + ":n " + name + ":" + name + " = 3"};
         }},
        // Files pulling themselves in (see Sandbox).
        {"files pulling themselves in", [] {
             return Units{"include \"selfinc.mrk\" write 1", "attach \"selfatt.mrk\" write 2",
                          "x = 1 " + repeated("if x > 0 ", 100) + "include \"deepself.mrk\"" + repeated(" ;", 100),
                          "include \"chain0.mrk\" write 3", "attach \"/dev/zero\" write 4",
                          "#f f() include \"/dev/zero\" #ef write 5",
                          "#f f() " + repeated("when: ", 60) + "include \"deepself.mrk\" except w" + repeated(" ;", 60) + " #ef f()"};
         }, true},
        // Deep and large JSON text.
        {"json", [] {
             std::string deepObject = repeated("{\\\"a\\\": ", 100000) + "1" + repeated("}", 100000);
             std::string wide = "[" + numberList(30000) + "]";
             return Units{"parseJson(\"j\", \"" + repeated("[", 100000) + "1" + repeated("]", 100000) + "\") write j1",
                          "parseJson(\"j\", \"" + deepObject + "\") write toJson(j)",
                          "write jsonpretty(\"" + repeated("[", 100000) + "\")",
                          "write jsonpretty(\"" + deepObject + "\")",
                          "parseJson(\"w\", \"" + wide + "\") write len(w:n) write toJson(w)",
                          "c:n = " + numberList(15000) + " write len(c:n) x = toJson(c) parseJson(\"d\", x) write jsonpretty(x)"};
         }},
        // Bytes the lexer does not know.
        {"odd bytes", [] {
             std::string all;
             for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
             std::mt19937 random(7);
             std::string noise;
             for (int i = 0; i < 100000; ++i) noise += static_cast<char>(random() % 256);
             return Units{std::string("x = 1\0 write x", 14), std::string("write \"a\0b\" y\0 = 2", 18),
                          "\xff\xfe x = \xc3\xa9 1 write x\x80", "#f \xff() #ef \x80(1)", all, all + all + all, noise,
                          std::string("user:\0prompt\n", 13), std::string("x = user:\xff\0\n write x", 20)};
         }},
    };
    return cases;
}

TEST(PipelineFuzz, HostileProgramsEndCleanly) {
    Sandbox sandbox;
    ASSERT_FALSE(sandbox.folder.empty());
    const int seconds = SANITIZED ? 40 : 20;
    for (const HostileCase& hostile : hostileCases()) {
        Units units = hostile.units();
        // Each unit alone on a fresh machine, then all of them in order on one.
        for (const std::string& unit : units) {
            Verdict verdict = runCase(Units{unit}, sandbox.folder, seconds, false);
            EXPECT_FALSE(verdict.fault) << hostile.name << ": " << verdict.what << "\n"
                                        << visible(unit, 600) << "\n---- standard error ----\n"
                                        << errorTail(Units{unit}, sandbox.folder, seconds);
        }
        if (!hostile.together) continue;
        Verdict verdict = runCase(units, sandbox.folder, seconds, false);
        EXPECT_FALSE(verdict.fault) << hostile.name << " (all units on one machine): " << verdict.what;
    }
}

// A value shared by the names of a multi-assignment is compiled once per name,
// so a few kilobytes of source could ask for tens of gigabytes of code. The
// unit is refused at the program-size cap, a definition cut short there is
// not kept, and the next unit compiles and runs as usual.
TEST(PipelineLimits, ProgramPastTheSizeCapIsRefused) {
    using testing_support::invalidOperation;
    const std::string sum = joined(1000, " + ", [](int) { return "1"; });
    auto session = std::make_unique<Session>(); // the slots are too large for the stack
    const Compiler& compiler = session->compiler;
    testing_support::StreamCapture capture;
    runMerok("write \"before\"\n#f big() a--z3845 = " + sum + " #ef\n#m wide() before: write 1 #ef", *session, 1);
    EXPECT_EQ(capture.takeOut(), "");
    // Said once, with the size reached: a few instructions past the cap.
    const std::string errors = capture.takeErr();
    // (Read without std::regex, whose inlined code GCC 12 warns about.)
    const std::string lead = "Program too large: ";
    const std::size_t at = errors.find(lead);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::size_t from = at + lead.size();
    const std::string size = errors.substr(from, errors.find_first_not_of("0123456789", from) - from);
    ASSERT_FALSE(size.empty()) << errors;
    EXPECT_GT(std::stoll(size), 4194304);
    EXPECT_LT(std::stoll(size), 4194304 + 16);
    EXPECT_EQ(errors, invalidOperation(0, "Program too large: " + size + " instructions (limit 4194304)"));
    EXPECT_EQ(compiler.built.functions.count("big_0"), 0u);
    EXPECT_EQ(compiler.built.modifiers.count("wide"), 0u);
    EXPECT_LT(compiler.built.code.size(), 100u);

    runMerok("#f f() return 7 #ef write f()", *session, 2);
    EXPECT_EQ(capture.takeOut(), testing_support::green("7"));
    EXPECT_EQ(capture.takeErr(), "");
}

// A file that includes itself under ever new selectors opens one copy of
// itself inside another until the stack or the memory gives out. Files may be
// open sixteen deep: the include that would open the seventeenth is refused
// once, nothing of the unit runs, and the next unit runs as usual.
TEST(PipelineLimits, FilesNestedTooDeepAreRefused) {
    Sandbox sandbox;
    ASSERT_FALSE(sandbox.folder.empty());
    const std::string path = sandbox.folder + "/again.mrk";
    std::ofstream(path) << joined(20, "\n", [&](int i) {
        return "include \"" + path + "\" except v" + std::to_string(i);
    });
    auto session = std::make_unique<Session>();
    testing_support::StreamCapture capture;
    runMerok("include \"" + path + "\"\nwrite \"not run\"", *session, 1);
    EXPECT_EQ(capture.takeErr(), testing_support::invalidSyntax(16, " Nesting too deep"));
    EXPECT_EQ(capture.takeOut().find("not run"), std::string::npos);

    runMerok("write \"next\"", *session, 2);
    EXPECT_EQ(capture.takeOut(), testing_support::green("next"));
    EXPECT_EQ(capture.takeErr(), "");
}

// A file is read only up to the largest source there can be: one that never
// ends is then a file that cannot be opened, not one that takes all memory.
TEST(PipelineLimits, EndlessFileCannotBeAttached) {
    auto session = std::make_unique<Session>();
    testing_support::StreamCapture capture;
    runMerok("write 1\nattach \"/dev/zero\"", *session, 1);
    EXPECT_EQ(capture.takeOut(), "");
    EXPECT_EQ(capture.takeErr(), testing_support::invalidOperation(2, "Cannot open '/dev/zero'"));
}

} // namespace
