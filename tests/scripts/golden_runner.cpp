// Golden test runner.
//
//   golden_runner <merok> <dir>/NAME.mrk      runs `merok NAME.mrk` in <dir>
//   golden_runner <merok> <dir>/NAME.session  runs `merok` (the shell) in <dir>,
//                                             with the .session file as its input
//   golden_runner --missing-file <merok>      runs `merok missing.mrk` in an empty
//                                             folder and expects the open failure
//   golden_runner --guide <merok> <guide.md> <section>
//                                             runs the examples of one "## "
//                                             section of a guide (tests/docs/guide.h
//                                             says how they are written), outputs
//                                             compared without colour sequences
//   golden_runner <merok> <script> <expected-dir>
//                                             as the first form, with the expected
//                                             files (and NAME.in) taken from
//                                             <expected-dir> (the examples keep
//                                             theirs out of the newcomer's way)
//
// A script reads NAME.in as standard input when it exists, else /dev/null, and
// gets the lines of NAME.args (when it exists) as arguments after its path.
// Standard output, standard error and the exit status are compared with NAME.out,
// NAME.err and NAME.status (a missing file means empty output, status 0). In
// expected files `\e` stands for the escape byte. The run's own temporary
// folder is shown as {TMPDIR} in its outputs, and its sandbox folder as
// merok_tmp_{PID}, so that reports naming a working copy can be compared. On a difference the runner
// names the stream, the first differing line, and both lines with control bytes
// made visible, and exits 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guide.h"

namespace {

constexpr int TIMEOUT_SECONDS = 30;
// A runaway script is stopped before it fills the disk.
constexpr off_t OUTPUT_LIMIT = 64 * 1024 * 1024;

struct Outcome {
    std::string out;
    std::string err;
    int status = 0;          // exit status, or 128 + signal number
    std::string note;        // why the run was stopped or could not start; empty if it ended by itself
};

struct Expectation {
    std::string out;
    std::string err;
    int status = 0;
};

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `\e` in an expected file is the escape byte; everything else is literal.
std::string decodeExpected(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
            out += '\x1b';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ESC as \e, other control bytes (and DEL) as \xNN; the line feed is the line end.
std::string visible(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Lines keep their line feed so that a missing final line feed is a difference.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

std::string describeLine(const std::vector<std::string>& lines, size_t index) {
    if (index >= lines.size()) return "<no more output>";
    const std::string& line = lines[index];
    if (!line.empty() && line.back() == '\n') return "\"" + visible(line.substr(0, line.size() - 1)) + "\"";
    return "\"" + visible(line) + "\" <no line feed at the end>";
}

// Prints the first differing line of one stream; returns true when they match.
bool compareStream(const char* name, const std::string& expected, const std::string& actual) {
    if (expected == actual) return true;
    std::vector<std::string> want = splitLines(expected);
    std::vector<std::string> got = splitLines(actual);
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    std::cout << name << " differs at line " << (i + 1) << "\n"
              << "  expected: " << describeLine(want, i) << "\n"
              << "  actual:   " << describeLine(got, i) << "\n";
    std::cout << "  whole actual " << name << " (" << got.size() << " lines):\n";
    size_t shown = 0;
    for (const std::string& line : got) {
        if (++shown > 200) {
            std::cout << "    ...\n";
            break;
        }
        std::cout << "    " << describeLine({line}, 0) << "\n";
    }
    return false;
}

int makeTempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/merok-golden-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

std::string makeScratchFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/merok-golden-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The texts that change from run to run, in their fixed forms.
void maskRunPaths(std::string& text, const std::string& scratch, pid_t pid) {
    replaceAll(text, scratch, "{TMPDIR}");
    replaceAll(text, "merok_tmp_" + std::to_string(pid), "merok_tmp_{PID}");
}

std::string readAll(int fd) {
    std::string data;
    if (lseek(fd, 0, SEEK_SET) < 0) return data;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

off_t sizeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : 0;
}

// Runs the program with its outputs in temporary files (no pipe can fill up
// and block it) and stops it after the time limit.
Outcome run(const std::vector<std::string>& argv, const std::string& workDir, const std::string& inputPath) {
    Outcome outcome;
    int outFd = makeTempFile();
    int errFd = makeTempFile();
    int inFd = open(inputPath.c_str(), O_RDONLY);
    if (outFd < 0 || errFd < 0 || inFd < 0) {
        outcome.status = -1;
        outcome.note = std::string("cannot set up the run: ") + std::strerror(errno);
        return outcome;
    }

    // The program's temporary folder is one of its own, removed afterwards: a
    // script that ends with files open leaves its sandbox folder behind.
    const std::string scratch = makeScratchFolder();

    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        if (!scratch.empty()) setenv("TMPDIR", scratch.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(inFd);
    if (pid < 0) {
        outcome.status = -1;
        outcome.note = std::string("fork failed: ") + std::strerror(errno);
        return outcome;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TIMEOUT_SECONDS);
    int wstatus = 0;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        bool late = std::chrono::steady_clock::now() > deadline;
        bool flooding = sizeOf(outFd) > OUTPUT_LIMIT || sizeOf(errFd) > OUTPUT_LIMIT;
        if (late || flooding) {
            outcome.note = late ? "stopped after " + std::to_string(TIMEOUT_SECONDS) + " s"
                                : "stopped: more than 64 MB of output";
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) {
        outcome.status = 128 + WTERMSIG(wstatus);
        if (outcome.note.empty()) outcome.note = std::string("killed by signal ") + strsignal(WTERMSIG(wstatus));
    }
    outcome.out = readAll(outFd);
    outcome.err = readAll(errFd);
    for (std::string* text : {&outcome.out, &outcome.err}) maskRunPaths(*text, scratch, pid);
    close(outFd);
    close(errFd);
    if (!scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return outcome;
}

bool compare(const Expectation& expected, const Outcome& actual) {
    bool ok = true;
    if (!actual.note.empty()) {
        std::cout << "run " << actual.note << "\n";
        ok = false;
    }
    ok &= compareStream("stdout", expected.out, actual.out);
    ok &= compareStream("stderr", expected.err, actual.err);
    if (expected.status != actual.status) {
        std::cout << "exit status differs: expected " << expected.status << ", actual " << actual.status << "\n";
        ok = false;
    }
    return ok;
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

int usage() {
    std::cerr << "usage: golden_runner <merok> <test.mrk|test.session> [<expected-dir>]\n"
                 "       golden_runner --missing-file <merok>\n";
    return 2;
}

int runMissingFile(const std::string& merok) {
    char dir[] = "/tmp/merok-missing-XXXXXX";
    if (!mkdtemp(dir)) {
        std::cout << "cannot create a temporary folder\n";
        return 1;
    }
    Outcome actual = run({merok, "missing.mrk"}, dir, "/dev/null");
    rmdir(dir);
    Expectation expected;
    expected.err = "\x1b[31mError: Could not open file missing.mrk\x1b[0m\n";
    expected.status = 1;
    return compare(expected, actual) ? 0 : 1;
}

int runGolden(const std::string& merok, const std::string& testPath, const std::string& expectedDir) {
    std::string path = absolute(testPath);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) return usage();
    std::string extension = file.substr(dot);
    std::string stem = (expectedDir.empty() ? dir : absolute(expectedDir)) + "/" + file.substr(0, dot);

    std::vector<std::string> argv{merok};
    std::string input;
    if (extension == ".mrk") {
        argv.push_back(file);
        input = fileExists(stem + ".in") ? stem + ".in" : "/dev/null";
        if (auto words = readFile(stem + ".args")) {
            for (std::string& line : splitLines(*words)) {
                if (!line.empty() && line.back() == '\n') line.pop_back();
                argv.push_back(line);
            }
        }
    } else if (extension == ".session") {
        input = path;
    } else {
        return usage();
    }
    if (!fileExists(path)) {
        std::cout << "no such test: " << path << "\n";
        return 1;
    }

    Expectation expected;
    expected.out = decodeExpected(readFile(stem + ".out").value_or(""));
    expected.err = decodeExpected(readFile(stem + ".err").value_or(""));
    if (auto status = readFile(stem + ".status")) {
        char* end = nullptr;
        long value = std::strtol(status->c_str(), &end, 10);
        if (end == status->c_str()) {
            std::cout << "unreadable exit status in " << stem << ".status\n";
            return 1;
        }
        expected.status = static_cast<int>(value);
    }
    return compare(expected, run(argv, dir, input)) ? 0 : 1;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Output as a guide shows it: without colour sequences, each line as a terminal
// leaves it after the shell's redraws (the text after its last carriage
// return), and ending with a line feed as every shown block does.
std::string asShown(const std::string& raw) {
    std::string out;
    for (const std::string& line : splitLines(withoutEscapes(raw))) {
        const size_t cr = line.rfind('\r');
        out += cr == std::string::npos ? line : line.substr(cr + 1);
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

// One example in a folder of its own, with its files; true when its outputs match.
bool runExample(const std::string& merok, const GuideExample& example) {
    const std::string dir = makeScratchFolder();
    if (dir.empty()) {
        std::cout << "cannot create a temporary folder\n";
        return false;
    }
    bool ready = writeFile(dir + "/example.mrk", example.program) && writeFile(dir + "/example.in", example.input);
    for (const auto& [name, text] : example.files) ready &= writeFile(dir + "/" + name, text);
    bool ok = false;
    if (!ready) {
        std::cout << "cannot write the example's files\n";
    } else {
        std::vector<std::string> argv{merok};
        if (!example.session) argv.push_back("example.mrk");
        Outcome actual = run(argv, dir, dir + (example.session ? "/example.mrk" : "/example.in"));
        actual.out = asShown(actual.out);
        actual.err = asShown(actual.err);
        Expectation expected{example.output, example.errors, actual.status};
        ok = compare(expected, actual);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return ok;
}

int runGuide(const std::string& merok, const std::string& guidePath, int section) {
    const std::optional<std::string> text = readFile(guidePath);
    if (!text) {
        std::cout << "cannot read " << guidePath << "\n";
        return 1;
    }
    const GuideParse guide = parseGuide(*text);
    int failures = 0;
    if (section == 0)
        for (const std::string& problem : guide.problems) {
            std::cout << guidePath << ": " << problem << "\n";
            ++failures;
        }
    int ran = 0;
    for (const GuideExample& example : guide.examples) {
        if (example.section != section) continue;
        ++ran;
        std::ostringstream report;
        std::streambuf* saved = std::cout.rdbuf(report.rdbuf());
        const bool ok = runExample(merok, example);
        std::cout.rdbuf(saved);
        if (!ok) {
            ++failures;
            std::cout << guidePath << ":" << example.line << ": the example under \"" << example.heading
                      << "\" gives another output\n" << report.str() << "\n";
        }
    }
    std::cout << ran << " examples in section " << section << ", " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--missing-file") return runMissingFile(absolute(argv[2]));
    if (argc == 5 && std::string(argv[1]) == "--guide") return runGuide(absolute(argv[2]), argv[3], std::atoi(argv[4]));
    if (argc != 3 && argc != 4) return usage();
    return runGolden(absolute(argv[1]), argv[2], argc == 4 ? argv[3] : "");
}
