// Powers: what the golden scripts cannot pin down. The not-found message
// quotes a path that depends on where the build folder lies; the reported
// name of an unregistered call is checked over names no script can make; and
// a power loaded by one shell entry serves the entries after it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "merok/power.h"
#include "merok_build.h"
#include "platform/modules.h"
#include "powers/power_manager.h"
#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

std::string linked(const std::string& name) {
    return ESC + "[35m[MEROK-INFO]" + ESC + "[0m :: " + ESC + "[33m Merok Power Check" + ESC + "[0m :: " + ESC +
           "[36m'" + name + ".power'" + ESC + "[0m Linked Successfully\n";
}

// Sets an environment variable for the test's length.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        setenv(name, value, 1);
    }
    ~EnvironmentVariable() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

// A machine with its reporter and its powers, as a session has them.
struct Machine {
    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    PowerRegistry powers{vm->reporter};
    Machine() { installPowers(*vm, powers); }
};

// The report names each place looked at: the folders of MEROK_POWER_PATH (an
// empty entry and a repeated one count once), beside the executable, and
// the installed folder.
TEST(PowerLoad, MissingPowerQuotesEveryPathLookedAtEveryTime) {
    const std::string beside =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "powers" / "nosuchpower.power").string();
    const std::string expected = invalidOperation(
        0, "Merok Power Check :: 'nosuchpower.power' Not Found or Failed to load (looked in: /no/a/nosuchpower.power, "
           "rel/nosuchpower.power, " + beside + ", " MEROK_INSTALLED_POWERS_DIR "/nosuchpower.power)");
    EnvironmentVariable path("MEROK_POWER_PATH", "/no/a::rel:/no/a");
    Machine m;
    StreamCapture c;
    m.powers.load("nosuchpower");
    // A failed load leaves no trace: the second attempt looks again.
    m.powers.load("nosuchpower");
    EXPECT_EQ(c.err(), expected + expected);
    EXPECT_EQ(c.out(), "");
    EXPECT_FALSE(m.powers.isLoaded("nosuchpower"));
}

// A FIFO named like a power would block dlopen for ever, and a folder is no
// module either: both are refused before anything opens them.
TEST(PowerLoad, PathThatIsNoRegularFileIsRefusedBeforeOpening) {
    const std::filesystem::path powers = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "powers";
    const std::string stem = "notafile_" + std::to_string(getpid());
    const std::filesystem::path fifo = powers / (stem + "_fifo.power");
    const std::filesystem::path folder = powers / (stem + "_dir.power");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    Machine m;
    StreamCapture c;
    m.powers.load(stem + "_fifo");
    m.powers.load(stem + "_dir");
    std::filesystem::remove(fifo);
    std::filesystem::remove(folder);
    EXPECT_EQ(c.err(), invalidOperation(0, "Merok Power Check :: '" + stem + "_fifo.power' is not a regular file (" +
                                               fifo.string() + ")") +
                           invalidOperation(0, "Merok Power Check :: '" + stem + "_dir.power' is not a regular file (" +
                                                   folder.string() + ")"));
    EXPECT_FALSE(m.powers.isLoaded(stem + "_fifo"));
}

// The loader itself takes only the regular file it opened: a FIFO or a
// folder put at a path after the registry's check is refused without
// blocking, and a real module still loads.
TEST(PowerLoad, TheLoaderTakesOnlyTheRegularFileItOpened) {
    const std::filesystem::path powers = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "powers";
    const std::filesystem::path fifo = powers / ("swapped_" + std::to_string(getpid()) + ".power");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::loadModule(fifo.string()), nullptr);
    std::filesystem::remove(fifo);
    EXPECT_EQ(platform::loadModule(powers.string()), nullptr);
    void* math = platform::loadModule((powers / "math.power").string());
    void* text = platform::loadModule((powers / "text.power").string());
    EXPECT_NE(math, nullptr);
    EXPECT_NE(text, nullptr);
    EXPECT_NE(math, text);
    EXPECT_NE(platform::findSymbol(text, "merok_init"), nullptr);
}

TEST(PowerCall, UnregisteredNameIsReportedWithoutAnAllDigitSuffix) {
    struct Case {
        const char* called;
        const char* reported;
    };
    const Case cases[] = {
        {"sqrt_2", "sqrt"},   {"log_2_1", "log_2"}, {"f_x", "f_x"},   {"f_", "f_"},
        {"plain", "plain"},   {"v_12a", "v_12a"},   {"_7", ""},       {"a_b_10", "a_b"},
    };
    Machine m;
    MerokVM* vm = m.vm.get();
    for (const Case& k : cases) {
        StreamCapture c;
        vm->executePowerCall(k.called, 4);
        EXPECT_EQ(c.err(), runReport(4, "Function Error", k.reported, "Function not found")) << k.called;
        EXPECT_EQ(vm->powerCallLine, 4);
        EXPECT_TRUE(vm->stack.empty()) << k.called;
    }
}

// Entries of a shell session are units of their own: a power loaded by one
// serves the next, and a power loaded later replaces a function of the same
// name from then on (in one script, the load would already have happened
// when the script started to run).
TEST(PowerLoad, PowersServeLaterEntriesAndTheLastLoadedWins) {
    auto session = std::make_unique<Session>();
    struct Entry {
        std::string source;
        std::string out;
        std::string err;
    };
    const Entry entries[] = {
        {"load testpower", "", linked("testpower")},
        {"write add(2, 3)", green("5"), ""},
        {"#f both(a, b) return add(a, b) #ef", "", ""},
        {"load second", "", linked("second")},
        {"write add(2, 3)", green("2+3"), ""},
        // Compiled while testpower's add was registered, run with second's.
        {"write both(7, 8)", green("7+8"), ""},
        {"write twice(4)", green("8"), ""},
    };
    int32_t line = 1;
    for (const Entry& e : entries) {
        StreamCapture c;
        runMerok(e.source, *session, line++);
        EXPECT_EQ(visible(c.out()), visible(e.out)) << e.source;
        EXPECT_EQ(visible(c.err()), visible(e.err)) << e.source;
    }
}

} // namespace

namespace {

// The interpreter's own failures inside a call from a power (out of memory)
// are not thrown into the power: the call gives its neutral result, the power
// goes on, and the failure is reported when the power returns, once, naming
// the first.
void callsThatFail(MerokVM* vm) {
    merok::push(vm, merok::makeInteger(hostSide(7, []() -> int { throw std::bad_alloc(); })));
    hostSide([] { throw std::length_error("second"); });
}

TEST(PowerCall, InterpreterFailuresInsideACallAreReportedWhenThePowerReturns) {
    Machine m;
    StreamCapture c;
    MerokEntryCall call;
    call.function = callsThatFail;
    call.vm = m.vm.get();
    EXPECT_FALSE(m.powers.run("somepower", "f()", 4, call));
    EXPECT_EQ(visible(c.err()), visible(invalidOperation(4, "Power 'somepower' failed in f(): std::bad_alloc")));
    ASSERT_EQ(m.vm->stack.size(), 1u);
    EXPECT_EQ(m.vm->stack.back().intValue, 7);
    // The next call starts clean.
    StreamCapture again;
    call.function = [](MerokVM* vm) { merok::push(vm, merok::makeInteger(1)); };
    EXPECT_TRUE(m.powers.run("somepower", "g()", 5, call));
    EXPECT_EQ(again.err(), "");
}

} // namespace
