// The sqlite power on database files: what one run stores, the next run reads;
// a database another connection holds locked is reported, not waited on forever.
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

// A scratch folder of its own, removed with everything in it.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        char pattern[] = "/tmp/merok-sqlite-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Runs the script text as a file in folder, from that folder, with no input.
// Standard error is read after standard output; both stay small.
Outcome runIn(const std::filesystem::path& folder, const std::string& script) {
    const std::filesystem::path file = folder / "run.mrk";
    std::ofstream(file) << script;
    Outcome run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        execl(MEROK_BINARY, "merok", "run.mrk", static_cast<char*>(nullptr));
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

const std::string LINKED =
    "\e[35m[MEROK-INFO]\e[0m :: \e[33m Merok Power Check\e[0m :: \e[36m'sqlite.power'\e[0m Linked Successfully\n";

TEST(SqliteFile, WhatOneRunStoresTheNextRunReads) {
    Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    Outcome first = runIn(scratch.path, "load sqlite\n"
                                        "h = dbopen(\"notes.db\")\n"
                                        "dbexec(h, \"CREATE TABLE notes (body TEXT)\")\n"
                                        "write dbexec(h, \"INSERT INTO notes VALUES (?)\", \"kept\")\n");
    EXPECT_EQ(first.out, "\e[32m1\e[0m\n");
    EXPECT_EQ(first.err, LINKED);
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path / "notes.db"));

    // The first run never closed its handle: the power closes it at the end.
    Outcome second = runIn(scratch.path, "load sqlite\n"
                                         "h = dbopen(\"notes.db\")\n"
                                         "write dbfetch(h, \"SELECT body FROM notes\")\n"
                                         "write dbtables(h, \"t\")\n");
    EXPECT_EQ(second.out, "\e[32mkept\e[0m\n\e[32m1\e[0m\n");
    EXPECT_EQ(second.err, LINKED);
}

TEST(SqliteFile, ALockedDatabaseIsReported) {
    Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    Outcome run = runIn(scratch.path, "load sqlite\n"
                                      "a = dbopen(\"shared.db\")\n"
                                      "dbexec(a, \"CREATE TABLE t (x)\")\n"
                                      "b = dbopen(\"shared.db\")\n"
                                      "dbexec(a, \"BEGIN IMMEDIATE\")\n"
                                      "dbexec(b, \"INSERT INTO t VALUES (?)\", 1)\n"
                                      "dbcommit(a)\n"
                                      "write dbexec(b, \"INSERT INTO t VALUES (?)\", 2)\n");
    EXPECT_EQ(run.out, "\e[32m1\e[0m\n");
    EXPECT_EQ(run.err, LINKED + "\e[31m[MEROK-RUN-ERR]\e[0m :: \e[33mLine 6\e[0m :: INVALID_OPERATION: "
                                "\e[36msqlite: database is locked\e[0m. \e[33m(Operation not supported)\e[0m\n");
}

} // namespace
