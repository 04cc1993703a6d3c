// Sessions own their state: two in one process share no powers, no names, no
// guarded-block state and no report counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/runner.h"
#include "test_support.h"

namespace {

using namespace testing_support;

struct Outputs {
    std::string out;
    std::string err;
};

Outputs run(Session& session, const std::string& source) {
    StreamCapture capture;
    runMerok(source, session, 1);
    return {capture.out(), capture.err()};
}

TEST(Sessions, APowerLoadedByOneIsUnknownToTheOther) {
    auto first = std::make_unique<Session>();
    auto second = std::make_unique<Session>();
    run(*first, "load testpower");
    EXPECT_EQ(run(*first, "write add(2, 3)").out, green("5"));

    const Outputs other = run(*second, "write add(2, 3)");
    EXPECT_EQ(other.out.find('5'), std::string::npos);
    EXPECT_EQ(visible(other.err), visible(runReport(1, "Function Error", "add", "Function not found")));
    EXPECT_TRUE(first->powers.isFunction("add"));
    EXPECT_FALSE(second->powers.isFunction("add"));
}

TEST(Sessions, NamesStayInTheirSession) {
    auto first = std::make_unique<Session>();
    auto second = std::make_unique<Session>();
    run(*first, "x = 41");
    EXPECT_EQ(run(*first, "write x + 1").out, green("42"));
    EXPECT_EQ(second->names.find("x"), nullptr);
    EXPECT_EQ(visible(run(*second, "write x").err),
              visible(runReport(1, "UNDEFINED_VAR", "x", "Check if the variable is declared")));
}

// A run-time error goes to its own session's guarded block, never to the
// block another session's machine is inside.
TEST(Sessions, PendingErrorsBelongToTheirSession) {
    auto first = std::make_unique<Session>();
    auto second = std::make_unique<Session>();
    first->vm.inTry = true; // as inside a when: block
    const std::string missing = "attach \"/nonexistent/merok-session-test.mrk\"";

    EXPECT_EQ(visible(run(*second, missing).err),
              visible(invalidOperation(1, "Cannot open '/nonexistent/merok-session-test.mrk'")));
    EXPECT_FALSE(first->vm.errorPending);
    EXPECT_FALSE(second->vm.errorPending);

    EXPECT_EQ(run(*first, missing).err, "");
    EXPECT_TRUE(first->vm.errorPending);
    EXPECT_EQ(first->vm.errorCode, INVALID_OPERATION);
    EXPECT_FALSE(second->vm.errorPending);
}

// What a session reports is counted, and named, for it alone: its errors
// decide its exit status, and its source names its editors' reports.
TEST(Sessions, ReportsAreCountedAndNamedForTheirSession) {
    auto first = std::make_unique<Session>();
    auto second = std::make_unique<Session>();
    first->reporter.useGnuFormat(true);
    SourceNameScope naming(first->reporter, "first.mrk");
    EXPECT_EQ(run(*first, "write 1\nwrite undefinedName").err,
              "first.mrk:2: error: UNDEFINED_VAR: undefinedName (Check if the variable is declared)\n");
    EXPECT_EQ(run(*first, "big = 99999999999999999999").err,
              "first.mrk:1: error: INVALID_SYNTAX: Number out of range: '99999999999999999999' (Invalid syntax "
              "detected)\n");
    EXPECT_EQ(first->reporter.errorCount(), 2);

    EXPECT_EQ(run(*second, "write 2").out, green("2"));
    EXPECT_EQ(second->reporter.errorCount(), 0);
    EXPECT_EQ(visible(run(*second, "write nothing").err),
              visible(runReport(1, "UNDEFINED_VAR", "nothing", "Check if the variable is declared")));
    EXPECT_EQ(second->reporter.errorCount(), 1);
    EXPECT_EQ(first->reporter.errorCount(), 2);
}

} // namespace
