// The machine's limits and fast paths seen from scripts: the operand stack's
// bound, and the fused instructions, each of which must give way to the plain
// instructions wherever its conditions do not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

// One machine and compiler, as a shell session has them.
class FastPathsSession : public ::testing::Test {
protected:
    void run(const std::string& source) { runMerok(source, *vm, compiler, line++); }

    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    Compiler compiler;
    StreamCapture capture;
    int32_t line = 1;
};

// An expression statement in an endless loop leaves one value a round: the
// run ends at the limit with the report, printed even inside a guarded block,
// and the next entry runs on the same machine as usual.
TEST_F(FastPathsSession, TheOperandStackLimitEndsTheRunAndTheNextEntryWorks) {
    const std::string overflow = invalidOperation(0, " Stack overflow : operand stack limit exceeded");
    run("x = 1\nrepeat (x < 2) (x) ;\nwrite \"not reached\"");
    EXPECT_EQ(visible(capture.takeErr()), visible(overflow));
    EXPECT_EQ(capture.takeOut(), "");

    run("write x + 1");
    EXPECT_EQ(visible(capture.takeOut()), visible(green("2")));

    run("when:\n repeat (x < 2) 5 ;\nthen:\n write \"caught\"\n;\nwrite \"not reached\"");
    EXPECT_EQ(visible(capture.takeErr()), visible(overflow));
    EXPECT_EQ(capture.takeOut(), "");
    run("write x + 2");
    EXPECT_EQ(visible(capture.takeOut()), visible(green("3")));
    EXPECT_EQ(capture.takeErr(), "");
}

} // namespace
