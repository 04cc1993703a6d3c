// The command line as users meet it: options, what each run prints on the two
// streams, and the exit status. The scripts run live in cli/ beside this file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "merok_build.h"

// Starts the built merok binary as a child process and compares its standard output, standard
// error and exit status with exact expected text. A Run describes one start, execute carries it
// out and hands back an Outcome, and expectOutcome compares that with the expected one. The small
// string builders assemble the expected bytes, colour sequences included, so a changed escape
// fails a test just as a changed word does. Runs must go one after another within a process: they
// share a scratch folder named by process id, and each run removes it at its end.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string FIXTURES = MEROK_CLI_FIXTURES;
const std::string MEROK = MEROK_BINARY;

struct Outcome {
    std::string out;
    std::string err;
    // Holds 0 to 255 for a normal exit or 128 plus the signal number, so the initial -1 cannot be
    // mistaken for the result of a finished run.
    int status = -1;
};

// An aggregate filled by position: a case lists the arguments first and may stop there, which
// leaves empty input, no extra variables, the fixtures folder and the built binary. {{"-v"}} is
// therefore a complete Run with one argument.
struct Run {
    std::vector<std::string> args;                           // after the program name
    std::string input{};                                     // standard input
    std::vector<std::pair<std::string, std::string>> env{};  // set for this run
    std::string folder = FIXTURES;                           // working folder
    std::string program = MEROK;                             // what is executed
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs with outputs in files, so that no pipe can fill up and block. The
// environment is the test's own minus the variables merok reads.
Outcome execute(const Run& run) {
    const fs::path scratch = fs::temp_directory_path() / ("merok-cli-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const std::string in = (scratch / "in").string(), out = (scratch / "out").string(),
                      err = (scratch / "err").string();
    // The unnamed stream is closed at the end of this statement, so the input is fully on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << run.input;

    pid_t pid = fork();
    if (pid == 0) {
        // Clearing comes before run.env is applied, so that a case can set these variables again.
        // An empty value still defines the variable, which is not the same as leaving it unset.
        unsetenv("NO_COLOR");
        unsetenv("MEROK_POWER_PATH");
        for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
        // The files are opened before chdir, so a relative temporary path still resolves against
        // the test's own folder.
        int inFd = open(in.c_str(), O_RDONLY);
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Leaves with _exit, so the child neither runs the test program's exit handlers nor
        // flushes its copied buffers. Status 126 means the setup failed, 127 further down that
        // execve did.
        if (inFd < 0 || outFd < 0 || errFd < 0 || chdir(run.folder.c_str()) != 0) _exit(126);
        dup2(inFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // The first argument is the word merok, whatever file is executed. The pointers borrow the
        // strings in run.args, which outlive the call, and execve needs the closing null pointer.
        std::vector<char*> argv{const_cast<char*>("merok")};
        for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A relative program path is resolved here, after chdir, so from run.folder. environ is
        // read at this point to pass on the changes made above.
        execve(run.program.c_str(), argv.data(), environ);
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is folded into the same number as shells do it: signal 9 gives 128 + 9 =
    // 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    fs::remove_all(scratch);
    return outcome;
}

std::string visible(std::string text) {
    // The search resumes at the replaced position. The inserted text holds no escape byte, so the
    // loop moves on and ends.
    for (std::size_t at = text.find('\033'); at != std::string::npos; at = text.find('\033', at)) {
        text.replace(at, 1, "\\e");
    }
    return text;
}

void expectOutcome(const std::string& name, const Run& run, const Outcome& expected) {
    const Outcome actual = execute(run);
    // EXPECT rather than ASSERT: one run reports every part that differs, and the remaining cases
    // of a table still run.
    EXPECT_EQ(visible(actual.out), visible(expected.out)) << name << ": standard output";
    EXPECT_EQ(visible(actual.err), visible(expected.err)) << name << ": standard error";
    EXPECT_EQ(actual.status, expected.status) << name << ": exit status";
}

// The parts of report lines, coloured and plain.
std::string runError(int line, const std::string& body) {
    return "\033[31m[MEROK-RUN-ERR]\033[0m :: \033[33mLine " + std::to_string(line) + "\033[0m :: " + body + "\n";
}
std::string undefinedVar(int line, const std::string& name) {
    return runError(line, "UNDEFINED_VAR: \033[36m" + name + "\033[0m. \033[33m(Check if the variable is declared)\033[0m");
}
std::string missingSemicolon(int line) {
    // The empty pair of cyan and reset sequences belongs to the expected bytes: this report has no
    // detail text, but its colours are still written.
    return "\033[31m[MEROK-SYN-ERR]\033[0m :: \033[33mLine " + std::to_string(line) +
           "\033[0m :: Syntax Error: \033[36m\033[0m. \033[33m(Add a ';' at the end of the statement)\033[0m\n";
}
std::string green(const std::string& text) { return "\033[32m" + text + "\033[0m\n"; }
// A line the piped shell reads, drawn as its line editor draws it (colours off).
std::string echoed(const std::string& prompt, const std::string& line) {
    // The blanks wipe prompt, line and four columns more before both are drawn again. For "Merok
    // [1] >> " (13 characters) and "write nope" (10) that makes 27 blanks. The line is drawn once,
    // not key by key.
    return prompt + "\r" + std::string(prompt.size() + line.size() + 4, ' ') + "\r" + prompt + line + "\n";
}
std::string usageError(const std::string& message) { return "merok: " + message + " (see 'merok --help')\n"; }

struct Case {
    const char* name;
    Run run;
    Outcome expected;
};

TEST(CommandLine, OptionsAndStatuses) {
    const std::string version = std::string("Merok ") + MEROK_VERSION + "\n";
    const Case cases[] = {
        {"-v", {{"-v"}}, {version, "", 0}},
        {"--version", {{"--version"}}, {version, "", 0}},
        {"unknown long option", {{"--bogus", "good.mrk"}}, {"", usageError("unknown option '--bogus'"), 2}},
        {"unknown short option", {{"-x"}}, {"", usageError("unknown option '-x'"), 2}},
        {"a value for a flag", {{"--help=all"}}, {"", usageError("unknown option '--help=all'"), 2}},
        {"-e without its code", {{"-e"}}, {"", usageError("option '-e' needs CODE"), 2}},
        {"unknown format", {{"--check", "--format=xml", "good.mrk"}}, {"", usageError("unknown format 'xml' (known: gnu)"), 2}},
        {"--check without a script", {{"--check"}}, {"", usageError("option '--check' needs a script or -e CODE"), 2}},
        {"a script named like an option", {{"-dash.mrk"}}, {"", usageError("unknown option '-dash.mrk'"), 2}},
        {"-- ends the options", {{"--", "-dash.mrk"}}, {green("dash"), "", 0}},
        {"words after the script are its own", {{"good.mrk", "a", "-v", "--bogus"}}, {green("good"), "", 0}},
        {"-e twice: one session", {{"-e", "x = 2", "-e", "write x * 3"}}, {green("6"), "", 0}},
        {"- reads the script from standard input",
         {{"-"}, "#!/usr/bin/env merok\nwrite 1 + 1\nwrite nope\n"},
         {green("2"), undefinedVar(3, "nope"), 1}},
        {"--check on a good script runs nothing", {{"--check", "good.mrk"}}, {"", "", 0}},
        {"--check on a bad script", {{"--check", "bad.mrk"}}, {"", missingSemicolon(3), 1}},
        {"--check --format=gnu", {{"--check", "--format=gnu", "bad.mrk"}},
         {"", "bad.mrk:3: error: Syntax Error (Add a ';' at the end of the statement)\n", 1}},
        {"--format=gnu names the attached file a report is about", {{"--check", "--format=gnu", "project/checked.mrk"}},
         {"", "project/lib/broken.mrk:3: error: Syntax Error (Add a ';' at the end of the statement)\n", 1}},
        {"--format=gnu names -e units and the report's line",
         {{"--format=gnu", "-e", "write nope"}},
         {"", "-e:1: error: UNDEFINED_VAR: nope (Check if the variable is declared)\n", 1}},
        // Statuses: 1 after any kind of error report, 0 when there was none.
        {"lexer error", {{"-e", "x = 99999999999999999999"}},
         {"", "\033[31m[MEROK-SYN-ERR]\033[0m :: \033[33mLine 1\033[0m :: INVALID_SYNTAX: \033[36m Number out of range: "
              "'99999999999999999999'\033[0m. \033[33m(Invalid syntax detected)\033[0m\n", 1}},
        {"syntax error: the unit never runs", {{"-e", "if 1 > 0 write \"b\""}}, {"", missingSemicolon(1), 1}},
        {"compile error: a file that is not there, named as written",
         {{"-e", "attach \"nothere/x.mrk\""}},
         {"", runError(1, "INVALID_OPERATION: \033[36mCannot open 'nothere/x.mrk'\033[0m. \033[33m(Operation not supported)\033[0m"), 1}},
        {"run-time error", {{"-e", "write \"a\"", "-e", "write nope"}}, {green("a"), undefinedVar(1, "nope"), 1}},
        {"an error caught by when", {{"-e", "when:\n write nope\nthen:\n write \"caught\"\n;"}}, {green("caught"), "", 0}},
        {"a hint is no error", {{"-e", "x = 3", "-e", "x"}},
         {"\033[35m[MEROK-INFO]\033[0m :: \033[33mLine 1\033[0m :: Use \033[36m'write x'\033[0m to print the value.\n", "", 0}},
        {"the shell's exit stays 0 after an error", {{}, "write nope\nexit\n", {{"NO_COLOR", "1"}}},
         {"Merok VM Ready (Type 'exit' to quit)\n" + echoed("Merok [1] >> ", "write nope") +
              echoed("Merok [2] >> ", "exit"),
          "[MEROK-RUN-ERR] :: Line 1 :: UNDEFINED_VAR: nope. (Check if the variable is declared)\n", 0}},
        {"a script that cannot be opened", {{"nothere.mrk"}}, {"", "\033[31mError: Could not open file nothere.mrk\033[0m\n", 1}},
    };
    for (const Case& c : cases) expectOutcome(c.name, c.run, c.expected);
}

// Colours off: every sequence is left out, the text is the same byte for byte.
TEST(CommandLine, NoColour) {
    // Ends with the sequences that clear the screen and move the cursor home. They carry no text,
    // so the plain version has nothing in their place.
    const Outcome coloured{green("plain") + "\033[35m[MEROK-INFO]\033[0m :: \033[33mLine 4\033[0m :: Use \033[36m'write x'"
                                            "\033[0m to print the value.\n\033[2J\033[H",
                           undefinedVar(2, "missing"), 1};
    const Outcome plain{"plain\n[MEROK-INFO] :: Line 4 :: Use 'write x' to print the value.\n",
                        "[MEROK-RUN-ERR] :: Line 2 :: UNDEFINED_VAR: missing. (Check if the variable is declared)\n", 1};
    // Standard output is a file here, so this also pins down that colours stay on without a
    // terminal.
    expectOutcome("default", {{"reports.mrk"}}, coloured);
    expectOutcome("NO_COLOR empty counts as unset", {{"reports.mrk"}, "", {{"NO_COLOR", ""}}}, coloured);
    expectOutcome("NO_COLOR=1", {{"reports.mrk"}, "", {{"NO_COLOR", "1"}}}, plain);
    // The option has to stand before the script, since words after it belong to the script.
    expectOutcome("--no-color", {{"--no-color", "reports.mrk"}}, plain);

    // The piped shell: banner, prompts and the echoed keyword.
    const std::string input = "if 1 > 0\nwrite 5\n;\nexit\n";
    // The if opens a block, so the next two prompts show depth 1. The closing ; completes the
    // entry and runs it, which prints 5, and only then does the entry number go from 1 to 2.
    expectOutcome("--no-color shell", {{"--no-color"}, input},
                  {"Merok VM Ready (Type 'exit' to quit)\n" + echoed("Merok [1] >> ", "if 1 > 0") +
                       echoed("block[1] >> ", "write 5") + echoed("block[1] >> ", ";") + "5\n" +
                       echoed("Merok [2] >> ", "exit"),
                   "", 0});
}

TEST(CommandLine, HelpDescribesEveryOption) {
    const Outcome help = execute({{"--help"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("usage: merok [options] [script [arguments...]]\n")) << help.out;
    // Each text may stand anywhere in the help, as the order is not checked. The two blanks after
    // the bare -- keep it from matching options such as --check.
    for (const char* option : {"-h, --help", "-v, --version", "-e CODE", "--check", "--format=gnu", "--no-color", "--dump", "--  ",
                               "NO_COLOR", "MEROK_POWER_PATH", "Exit status"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(execute({{"-h"}}).out, help.out);
}

// A script runs the same from any folder: by its shebang line through PATH,
// and with the files it attaches and includes found beside the file naming them.
TEST(CommandLine, ScriptsRunFromAnyFolder) {
    // The tested binary's folder comes first, so a merok installed in the system folders is not
    // picked up instead.
    const std::string path = fs::path(MEROK).parent_path().string() + ":/usr/bin:/bin";
    // The script itself is the program executed, so the kernel starts the interpreter named on its
    // first line, and args stays empty.
    expectOutcome("shebang script run directly",
                  {{}, "", {{"PATH", path}}, "/", FIXTURES + "/shebang.mrk"},
                  {green("shebang"), undefinedVar(3, "nope"), 1});
    // With / as working folder, relative names inside the script cannot be found by way of the
    // current folder.
    expectOutcome("attach and include from another working folder", {{FIXTURES + "/project/main.mrk"}, "", {}, "/"},
                  {green("8"), "", 0});
}

// MEROK_POWER_PATH is looked in first; the report of a power found nowhere
// lists every place looked at, in order.
TEST(CommandLine, PowerSearchPath) {
    const fs::path folder = fs::temp_directory_path() / ("merok-cli-powers-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The copy gets a new name, so the testpower.power beside the binary cannot satisfy the load
    // in its place. Overwriting lets the test run when a folder with the same process id was left
    // behind.
    fs::copy_file(fs::path(MEROK).parent_path() / "powers" / "testpower.power", folder / "pathpower.power",
                  fs::copy_options::overwrite_existing);
    // The path holds two folders parted by a colon. The first does not exist and must be passed
    // over without a report. The note about linking goes to standard error, and the status stays
    // 0.
    expectOutcome("found through MEROK_POWER_PATH",
                  {{"usepower.mrk"}, "", {{"MEROK_POWER_PATH", "/no/such/folder:" + folder.string()}}},
                  {green("5"),
                   "\033[35m[MEROK-INFO]\033[0m :: \033[33m Merok Power Check\033[0m :: \033[36m'pathpower.power'\033[0m "
                   "Linked Successfully\n",
                   0});
    fs::remove_all(folder);

    const std::string beside = (fs::path(MEROK).parent_path() / "powers").string();
    // The expected order is the MEROK_POWER_PATH folder, the powers folder beside the binary, then
    // the installed one. The text is spelled out because this report has no line part, which
    // runError would add.
    expectOutcome("found nowhere", {{"-e", "load nopower"}, "", {{"MEROK_POWER_PATH", "/no/such/folder"}}},
                  {"",
                   "\033[31m[MEROK-RUN-ERR]\033[0m :: INVALID_OPERATION: \033[36mMerok Power Check :: 'nopower.power' Not "
                   "Found or Failed to load (looked in: /no/such/folder/nopower.power, " +
                       beside + "/nopower.power, " MEROK_INSTALLED_POWERS_DIR "/nopower.power)\033[0m. \033[33m(Operation "
                       "not supported)\033[0m\n",
                   1});
}

} // namespace
