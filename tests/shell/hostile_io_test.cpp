// What a script printed before it was stopped reaches its reader: at a
// terminal each line as it is written, and through a pipe when Ctrl+C or
// SIGTERM ends the process mid-run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A script that prints a line, makes the file `marker` (so the test knows the
// line was written) and then runs for ever.
const char* const ENDLESS = "write \"before\"\nf = create(\"marker\")\nclose(f)\nrepeat (1 == 1) x = 1 ;\n";
const std::string BEFORE = "\e[32mbefore\e[0m";

// A scratch folder holding the script; the child runs in it.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/merok-output-XXXXXX";
        if (mkdtemp(pattern)) folder = pattern;
        std::ofstream(folder + "/endless.mrk") << ENDLESS;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // True once the script has made its marker (waits at most ten seconds).
    bool waitForMarker() const {
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(folder + "/marker")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string folder;
};

[[noreturn]] void runScriptIn(const std::string& folder) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TMPDIR", folder.c_str(), 1);
    execl(MEROK_BINARY, "merok", "endless.mrk", static_cast<char*>(nullptr));
    _exit(127);
}

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

struct Stopped {
    std::string out;
    int status = 0;
};

// Runs the endless script with standard output on a pipe and stops it with
// the signal once its line has been written.
Stopped stopMidRun(int signal) {
    Scratch scratch;
    Stopped result;
    int out[2];
    if (pipe(out) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(none, STDERR_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        runScriptIn(scratch.folder);
    }
    close(out[1]);
    EXPECT_TRUE(scratch.waitForMarker());
    kill(pid, signal);
    result.out = drain(out[0]);
    close(out[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

TEST(Output, InterruptWritesOutPendingOutputFirst) {
    Stopped run = stopMidRun(SIGINT);
    EXPECT_EQ(run.out, BEFORE + "\n\n\e[31mExiting Merok...\e[0m\n");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
}

TEST(Output, TerminationWritesOutPendingOutput) {
    Stopped run = stopMidRun(SIGTERM);
    EXPECT_EQ(run.out, BEFORE + "\n");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
}

// At a terminal a line shows as soon as it is written, not when the run ends.
TEST(Output, TerminalSeesEachLineAsItIsWritten) {
    Scratch scratch;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) runScriptIn(scratch.folder);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(scratch.waitForMarker());
    std::string shown;
    for (int i = 0; i < 500 && shown.find(BEFORE + "\r\n") == std::string::npos; ++i) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    EXPECT_EQ(shown, BEFORE + "\r\n");
}

} // namespace

// A piped line too long for the shell to hold ends it with a report and
// status 1, not silently with status 0 as if the input had ended.
TEST(PipedShell, LineTooLargeIsReportedAndEndsWithStatusOne) {
    Scratch scratch;
    const std::string outFile = scratch.folder + "/out", errFile = scratch.folder + "/err";
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[1]);
        dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        execl(MEROK_BINARY, "merok", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // The shell stops reading once the line is too long: writing on fails.
    signal(SIGPIPE, SIG_IGN);
    auto send = [&](const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            ssize_t done = write(in[1], text.data() + at, text.size() - at);
            if (done <= 0) return;
            at += static_cast<std::size_t>(done);
        }
    };
    send("write 1\n");
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) send(block);
    send("x\nwrite 2\n");
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    signal(SIGPIPE, SIG_DFL);
    auto contents = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string out = contents(outFile);
    EXPECT_NE(out.find("\e[32m1\e[0m\n"), std::string::npos);
    EXPECT_EQ(out.find("\e[32m2\e[0m\n"), std::string::npos);
    EXPECT_EQ(contents(errFile), "\e[31mError: Input line too large (limit 67108864 bytes)\e[0m\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
