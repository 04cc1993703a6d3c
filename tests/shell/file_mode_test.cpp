// File mode when the path names something that is not a readable file, and
// what a script run leaves behind in the temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// Runs `merok [option] path` with no input (and TMPDIR set when given); the
// outputs are small, so reading one pipe to its end before the other cannot
// block the child.
Outcome runScript(const std::string& path, const char* option = nullptr, const std::string& tmpdir = std::string()) {
    Outcome run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
        if (option)
            execl(MEROK_BINARY, "merok", option, path.c_str(), static_cast<char*>(nullptr));
        else
            execl(MEROK_BINARY, "merok", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    run.out = drain(out[0]);
    run.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A folder opens on Linux and fails only when read: it must not pass for an
// empty script that ran with status 0.
TEST(FileMode, AFolderCannotBeOpenedAsAScript) {
    char pattern[] = "/tmp/merok-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    Outcome run = runScript(folder);
    rmdir(folder.c_str());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\e[31mError: Could not open file " + folder + "\e[0m\n");
    EXPECT_EQ(run.status, 1);
}

// A "script" that never ends is read only up to the largest source there can
// be; then it is one that cannot be opened, instead of taking all the memory
// there is and ending the process.
TEST(FileMode, AnEndlessFileCannotBeOpenedAsAScript) {
    Outcome run = runScript("/dev/zero");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\e[31mError: Could not open file /dev/zero\e[0m\n");
    EXPECT_EQ(run.status, 1);
}

// --dump lists the compiled instructions and runs nothing: the write's value
// is not printed, and a missing file is reported as in a run. The load, push
// and add of `x + 1` are marked as the one fused instruction they run as.
TEST(FileMode, DumpListsTheInstructionsWithoutRunning) {
    char path[] = "/tmp/merok-dump-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string source = "x = 41\nwrite x + 1\n";
    ASSERT_EQ(write(fd, source.data(), source.size()), static_cast<ssize_t>(source.size()));
    close(fd);
    Outcome run = runScript(path, "--dump");
    unlink(path);
    EXPECT_EQ(run.out,
              " addr  opcode                  operand  op2/line  operand3  LF  text\n"
              "    0  PUSH_INT                     41         1         0  --\n"
              "    1  STORE                         0         0         0  --  x\n"
              "    2  LOAD                          0         2         0  --  x  [FUSED_ARITH]\n"
              "    3  PUSH_INT                      1         2         0  --\n"
              "    4  ADD                           0         0         0  --\n"
              "    5  WRITE                         1         2         0  --\n"
              "    6  HALT                          0         0         0  --\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    run = runScript("/tmp/merok-no-such-script.mrk", "--dump");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\e[31mError: Could not open file /tmp/merok-no-such-script.mrk\e[0m\n");
    EXPECT_EQ(run.status, 1);
}

// A clean run leaves nothing in the temporary folder: handles left open are
// not saved, their working copies go with the sandbox folder, and the one
// that was written to is named in a warning.
TEST(FileMode, ARunLeavesNothingInTheTemporaryFolder) {
    char pattern[] = "/tmp/merok-leftover-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "tmp");
    {
        std::ofstream target(root / "kept.txt");
        target << "as it was\n";
        std::ofstream script(root / "open.mrk");
        script << "a = create(\"" << (root / "kept.txt").string() << "\")\n"
               << "plus(a, \"lost\", \"la\")\n"
               << "b = create(\"" << (root / "unread.txt").string() << "\")\n";
    }
    Outcome run = runScript((root / "open.mrk").string(), nullptr, (root / "tmp").string());
    EXPECT_EQ(run.err, "\e[38;5;208m[MEROK-WARN]\e[0m :: \e[36m'" + (root / "kept.txt").string() +
                           "' was never closed and its changes were not saved\e[0m\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));
    std::ifstream target(root / "kept.txt");
    std::string line;
    std::getline(target, line);
    EXPECT_EQ(line, "as it was");
    EXPECT_FALSE(std::filesystem::exists(root / "unread.txt"));
    std::filesystem::remove_all(root);
}

} // namespace
