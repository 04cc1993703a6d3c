// Faults hostile input found, each with the input that shows it, built here.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

using namespace testing_support;

namespace {

const std::string MEMORY_MESSAGE = "Memory limit exceeded (20000 variables/chain elements max). Program stopped.";

// One session: units run one after the other on the same machine and
// compiler, each entry numbered as the shell numbers it.
class HostileSession : public ::testing::Test {
protected:
    // Runs a unit and returns what it printed on standard output; its
    // diagnostics are kept for errors().
    std::string run(const std::string& source) {
        StreamCapture capture;
        runMerok(source, *session, entry++);
        errText += capture.err();
        return capture.out();
    }
    std::string errors() { return std::exchange(errText, std::string()); }

    std::unique_ptr<Session> session = std::make_unique<Session>();
    int32_t entry = 1;
    std::string errText;
};

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

} // namespace

// Once the slots are gone, every later entry that needs one says so, instead
// of the first only.
TEST_F(HostileSession, SlotLimitIsReportedInEveryRunThatMeetsIt) {
    run("repeat k to 20001 c[k] = k ;");
    EXPECT_EQ(visible(errors()), visible(invalidOperation(0, MEMORY_MESSAGE)));
    for (const char* entryText : {"d[1] = 5", "e[1] = 6"}) {
        EXPECT_EQ(run(entryText), "") << entryText;
        EXPECT_EQ(visible(errors()), visible(invalidOperation(0, MEMORY_MESSAGE))) << entryText;
    }
}

// Merging a chain with itself doubles it; past 16,777,216 elements the merge
// is refused at its line and the chain keeps what it has.
TEST_F(HostileSession, ChainMergedWithItselfStopsAtTheElementCap) {
    std::string out = run("d:n = 1\nrepeat k to 26\n  merge(d:n, d:n)\n;\nwrite len(d:n)");
    EXPECT_EQ(out, green("16777216"));
    const std::string refused = invalidOperation(3, " Chain too large");
    EXPECT_EQ(visible(errors()), visible(refused + refused));
}

// An else-if ladder is one statement, not nesting: a long one compiles and
// takes the right rung.
TEST_F(HostileSession, LongElseIfLadderRuns) {
    std::string ladder = "x = 777\nif x == 0 write 0";
    for (int i = 1; i < 1000; ++i) ladder += " else if x == " + std::to_string(i) + " write " + std::to_string(i);
    ladder += " else write \"none\" ;\nwrite \"after\"";
    EXPECT_EQ(run(ladder), green("777") + green("after"));
    EXPECT_EQ(errors(), "");
    // Real nesting still meets the cap.
    EXPECT_EQ(run(repeated("if 1 == 1 ", 300) + "write 1" + repeated(" ;", 300)), "");
    EXPECT_EQ(visible(errors()), visible(invalidSyntax(entry - 1, " Nesting too deep")));
}

// A folder named by attach or include is no empty file: it cannot be opened,
// as a missing file cannot, and the unit does not run.
TEST_F(HostileSession, FolderCannotBeAttachedOrIncluded) {
    for (const std::string path : {".", "/"}) {
        for (const std::string word : {"attach", "include"}) {
            const int32_t first = entry;
            EXPECT_EQ(run("write 1\n" + word + " \"" + path + "\""), "") << word << " " << path;
            EXPECT_EQ(visible(errors()), visible(invalidOperation(first + 1, "Cannot open '" + path + "'")))
                << word << " " << path;
        }
    }
}

// The system would read a path only up to its NUL byte, and so open another
// file than the one named: such a path is refused, with the byte shown.
TEST_F(HostileSession, PathWithNulByteIsRefused) {
    char pattern[] = "/tmp/merok-nul-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/a" + std::string(1, '\0') + "b";
    const std::string shown = folder + "/a\\0b";
    EXPECT_EQ(run("h = create(\"" + path + "\")"), "");
    EXPECT_EQ(visible(errors()), visible(invalidOperation(0, "Cannot open '" + shown + "': the path contains a NUL byte")));
    EXPECT_FALSE(std::filesystem::exists(folder + "/a"));
    const int32_t first = entry;
    EXPECT_EQ(run("write 1\ninclude \"" + path + "\""), "");
    EXPECT_EQ(visible(errors()),
              visible(invalidOperation(first + 1, "Cannot open '" + shown + "': the path contains a NUL byte")));
    std::filesystem::remove_all(folder);
}

// Slot 9999 is an ordinary slot: a counting loop whose hidden step or limit
// lands there runs as every other (5,000 one-line loops take the slots up to
// and past it), and so does a global there.
TEST_F(HostileSession, EverySlotIsAnOrdinarySlot) {
    EXPECT_EQ(run("c = 0\n" + repeated("repeat i to 2 c = c + 1 ;\n", 5000) + "write c"), green("10000"));
    EXPECT_EQ(errors(), "");
    session = std::make_unique<Session>(); // the loops took 15,000 slots
    std::string globals;
    for (int i = 0; i <= 10000; ++i) globals += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    EXPECT_EQ(run(globals + "write v9998 + v9999 + v10000"), green("29997"));
    EXPECT_EQ(errors(), "");
}

// A shell entry costs what it compiles, not what the session holds: the
// program handed to the machine is the compiler's own, not a copy of every
// table the session has made (8,000 variables made each entry copy them all).
TEST_F(HostileSession, AnEntryDoesNotCopyTheSession) {
    std::string globals;
    for (int i = 0; i < 8000; ++i) globals += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    run(globals);
    for (int i = 0; i < 3; ++i) run("w" + std::to_string(i) + " = 1"); // every table has grown once more
    const std::size_t before = mallinfo2().uordblks;
    const Program& program = compileMerok("x = 1", *session, entry++);
    const std::size_t held = mallinfo2().uordblks - before;
    EXPECT_FALSE(program.code.empty());
    EXPECT_LT(held, 16u * 1024u) << "bytes held while the entry's program lives";
    EXPECT_EQ(errors(), "");
}
