// The shell's own decisions that a piped transcript cannot isolate.
#include <gtest/gtest.h>

#include <string>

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

} // namespace
