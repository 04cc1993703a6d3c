// The error catalogue and the three reporters' lines on standard error.
#include <gtest/gtest.h>

#include <string>

#include "diag/error.h"
#include "test_support.h"

namespace {

using testing_support::StreamCapture;

// A run-time reporter of the tests' own.
class ErrorTest : public ::testing::Test {
protected:
    ::Reporter runtime;
};

// The alias makes a bare Reporter in this namespace mean Kind, so the tables can say
// Reporter::Runtime. The class that does the reporting must therefore be written ::Reporter here;
// without the colons the name would resolve to this enum.
enum class Kind { Runtime, Syntax, Type };
using Reporter = Kind;

// Sends one error through the reporter method that kind selects and returns what it wrote to
// standard error. An empty result means nothing was printed, which is how the guarded-block test
// recognises a trapped error.
std::string report(::Reporter& runtime, Kind kind, int32_t code, int32_t line, const std::string& detail) {
    // The capture has to exist before the reporter is called, or the line would be written before
    // anything collects it.
    StreamCapture capture;
    switch (kind) {
    case Kind::Runtime: runtime.runtime(code, line, detail); break;
    case Kind::Syntax: runtime.syntax(code, line, detail); break;
    case Kind::Type: runtime.type(code, line, detail); break;
    }
    return capture.err();
}

TEST_F(ErrorTest, Catalogue) {
    // The size together with the loop at the end pins the key set: 23 entries, with each of 1 to
    // 23 present, leaves no room for a code outside that range.
    EXPECT_EQ(errorDatabase.size(), 23u);
    struct Case {
        ErrCode code;
        int number;
        std::string title;
        std::string hint;
    };
    const Case cases[] = {
        {UNDEFINED_VAR, 1, "UNDEFINED_VAR", "Check if the variable is declared"},
        {MEMORY_LIMIT, 8, "Memory Error", "Memory limit exceeded"},
        {MISSING_SEMICOLON, 9, "Syntax Error", "Add a ';' at the end of the statement"},
        {INVALID_SYNTAX, 12, "INVALID_SYNTAX", "Invalid syntax detected"},
        {INVALID_OPERATION, 15, "INVALID_OPERATION", "Operation not supported"},
        {ALIAS_REQUIRED, 16, "ALIAS_REQUIRED", "Function is attached with alias \xe2\x80\x94 use alias.function()"},
        {ZERO_DIVISOR, 23, "Math Error", "Cannot divide/modulo by zero"},
    };
    for (const Case& c : cases) {
        // Reporters and getMessage take plain integers, so each enumerator's number matters as
        // much as its text.
        EXPECT_EQ(static_cast<int>(c.code), c.number);
        // ASSERT ends the test on a missing code, before the at() calls below would throw for it.
        ASSERT_EQ(errorDatabase.count(c.code), 1u) << c.number;
        EXPECT_EQ(errorDatabase.at(c.code).title, c.title);
        EXPECT_EQ(errorDatabase.at(c.code).hint, c.hint);
    }
    for (int code = 1; code <= 23; ++code) EXPECT_EQ(errorDatabase.count(static_cast<ErrCode>(code)), 1u) << code;
}

// A known code yields title, detail and a yellow hint. Codes just outside the catalogue, 0 and 24,
// and far outside it, 99 and -1, yield one fixed sentence that drops the detail.
TEST_F(ErrorTest, GetMessage) {
    EXPECT_EQ(MerokError::getMessage(4, "d"), "Math Error: d. \033[33m(Denominator cannot be zero)\033[0m");
    EXPECT_EQ(MerokError::getMessage(0, "d"), "Unknown Error occurred.");
    EXPECT_EQ(MerokError::getMessage(24, "d"), "Unknown Error occurred.");
    EXPECT_EQ(MerokError::getMessage(99, "d"), "Unknown Error occurred.");
    EXPECT_EQ(MerokError::getMessage(-1, "d"), "Unknown Error occurred.");
}

TEST_F(ErrorTest, ReporterLines) {
    struct Case {
        Reporter reporter;
        int32_t code;
        int32_t line;
        std::string detail;
        std::string printed;
    };
    const Case cases[] = {
        {Reporter::Runtime, 1, 3, "x",
         "\033[31m[MEROK-RUN-ERR]\033[0m :: \033[33mLine 3\033[0m :: UNDEFINED_VAR: \033[36mx\033[0m. "
         "\033[33m(Check if the variable is declared)\033[0m\n"},
        {Reporter::Runtime, 1, 0, "x",
         "\033[31m[MEROK-RUN-ERR]\033[0m :: UNDEFINED_VAR: \033[36mx\033[0m. "
         "\033[33m(Check if the variable is declared)\033[0m\n"},
        {Reporter::Runtime, 15, 12, "Cannot perform arithmetic on string",
         "\033[31m[MEROK-RUN-ERR]\033[0m :: \033[33mLine 12\033[0m :: INVALID_OPERATION: "
         "\033[36mCannot perform arithmetic on string\033[0m. \033[33m(Operation not supported)\033[0m\n"},
        {Reporter::Syntax, 9, -4, " after x",
         "\033[31m[MEROK-SYN-ERR]\033[0m :: Syntax Error: \033[36m after x\033[0m. "
         "\033[33m(Add a ';' at the end of the statement)\033[0m\n"},
        {Reporter::Syntax, 12, 2147483647, "",
         "\033[31m[MEROK-SYN-ERR]\033[0m :: \033[33mLine 2147483647\033[0m :: INVALID_SYNTAX: \033[36m\033[0m. "
         "\033[33m(Invalid syntax detected)\033[0m\n"},
        // The type reporter leaves the detail uncoloured.
        {Reporter::Type, 14, 7, "a",
         "\033[31m[MEROK-TYPE-ERR]\033[0m :: \033[33mLine 7\033[0m :: Type Error: a. "
         "\033[33m(Ensure the data types are compatible)\033[0m\n"},
        // An unknown code still gets its tag and line part.
        {Reporter::Runtime, 0, 5, "gone", "\033[31m[MEROK-RUN-ERR]\033[0m :: \033[33mLine 5\033[0m :: Unknown Error occurred.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(report(runtime, c.reporter, c.code, c.line, c.detail), c.printed) << c.code;
}

// Inside a guarded block run-time errors are recorded, not printed; syntax and
// type errors still print.
TEST_F(ErrorTest, GuardedBlockTrapsRuntimeOnly) {
    GuardState vm;
    // Watching starts while inTry is still unset; the later change is noticed because the reporter
    // consults this object at each report.
    runtime.watch(&vm);
    EXPECT_NE(report(runtime, Reporter::Runtime, 15, 12, "x"), "") << "no guarded block yet";
    EXPECT_FALSE(vm.errorPending);

    vm.inTry = true;
    EXPECT_EQ(report(runtime, Reporter::Runtime, 15, 12, "Cannot perform arithmetic on string"), "");
    EXPECT_TRUE(vm.errorPending);
    EXPECT_EQ(vm.errorCode, 15);

    // A second error while one is pending replaces its code, 15 becoming 1, and is still not
    // printed.
    EXPECT_EQ(report(runtime, Reporter::Runtime, 1, 3, "y"), "");
    EXPECT_EQ(vm.errorCode, 1) << "the latest error is the pending one";

    // Cleared by hand so that the checks below can show that neither the syntax nor the type
    // report sets it again or replaces code 1 with 12 or 14.
    vm.errorPending = false;
    EXPECT_NE(report(runtime, Reporter::Syntax, 12, 5, "d").find("[MEROK-SYN-ERR]"), std::string::npos);
    EXPECT_NE(report(runtime, Reporter::Type, 14, 5, "d").find("[MEROK-TYPE-ERR]"), std::string::npos);
    EXPECT_FALSE(vm.errorPending);
    EXPECT_EQ(vm.errorCode, 1);

    // inTry is still true here, so the printed line shows that forgetting the object is what ends
    // the trapping.
    runtime.forget(&vm);
    EXPECT_NE(report(runtime, Reporter::Runtime, 15, 1, "z"), "") << "no machine watched: nothing traps";
}

} // namespace
