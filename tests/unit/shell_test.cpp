// The shell's own decisions that a piped transcript cannot isolate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/history.h"
#include "shell/shell.h"
#include "test_support.h"

namespace {

using namespace testing_support;

TEST(ShellBlocks, IsBlockLineValid) {
    struct Case { const char* line; bool opens; };
    const Case cases[] = {
        {"if x > 1", true}, {"if x >", false},      {"if x", false},  {"if (a) == b write", true},
        {"repeat i to 3", true}, {"repeat", false}, {"write 1", false}, {"", false},
        // A number out of range is reported when the block runs, not when
        // its first line is looked at.
        {"if x > 99999999999999999999", true},
    };
    StreamCapture capture;
    for (const Case& c : cases) EXPECT_EQ(isBlockLineValid(c.line), c.opens) << c.line;
    EXPECT_EQ(capture.err(), "");
}

// Where the history lives: MEROK_HISTORY first (empty: nowhere), then the
// state folder, then the home folder.
TEST(ShellHistory, FilePathFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> merok, state, home;
        std::string path;
    };
    const Case cases[] = {
        {"/tmp/h", "/s", "/home/u", "/tmp/h"},
        {"", "/s", "/home/u", ""},
        {std::nullopt, "/s", "/home/u", "/s/merok/history"},
        {std::nullopt, "", "/home/u", "/home/u/.local/state/merok/history"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    auto set = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("MEROK_HISTORY", c.merok);
        set("XDG_STATE_HOME", c.state);
        set("HOME", c.home);
        EXPECT_EQ(historyFilePath(), c.path);
    }
}

// A file that cannot be read or written is passed over without a word.
TEST(ShellHistory, UnusableFilesAreSkippedSilently) {
    StreamCapture capture;
    EXPECT_TRUE(loadHistory("/nonexistent/merok/history").empty());
    EXPECT_TRUE(loadHistory("/").empty());
    saveHistory("/proc/merok-history", {"x = 1"});
    saveHistory("", {"x = 1"});
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(capture.out(), "");
}

} // namespace
