// The standard powers as a whole: every function they register is reachable
// by the name a script writes, and every function, given any values of the
// count it was registered for, leaves exactly one result and never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "merok/power.h"
#include "platform/modules.h"
#include "powers/power_manager.h"
#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

// A machine with its reporter and its powers, as a session has them.
struct Machine {
    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    PowerRegistry powers{vm->reporter};
    Machine() { installPowers(*vm, powers); }
};

const char* const STANDARD_POWERS[] = {"math", "text", "time", "sys"};

std::vector<std::string>* collected = nullptr;
void collect(const char* name, PowerFunction) { collected->push_back(name); }

// The names a power registers, read through its own merok_init.
std::vector<std::string> registeredNames(const std::string& power) {
    std::string path =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "powers" / (power + ".power")).string();
    void* module = platform::loadModule(path);
    EXPECT_NE(module, nullptr) << path;
    auto init = reinterpret_cast<void (*)(RegisterFn)>(platform::findSymbol(module, "merok_init"));
    std::vector<std::string> names;
    if (!init) return names;
    collected = &names;
    init(collect);
    collected = nullptr;
    return names;
}

struct Registration {
    std::string base;
    int count = -1; // -1: no "_N" suffix
};

Registration split(const std::string& name) {
    auto underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == name.size() ||
        name.find_first_not_of("0123456789", underscore + 1) != std::string::npos)
        return {name, -1};
    return {name.substr(0, underscore), std::stoi(name.substr(underscore + 1))};
}

// Each name is registered with its argument count, and the word before the
// count is a plain name to the lexer: not a keyword, a chain built-in or a
// dotted name, so `base(...)` is an ordinary call that falls back to it.
TEST(StandardPowers, EveryNameCarriesItsCountAndIsAPlainWord) {
    for (const char* power : STANDARD_POWERS) {
        std::vector<std::string> names = registeredNames(power);
        EXPECT_FALSE(names.empty()) << power;
        for (const std::string& name : names) {
            Registration r = split(name);
            EXPECT_GE(r.count, 0) << power << ": " << name << " has no argument count";
            const std::string call = r.base + "(";
            Lexer lexer(call, 1);
            std::vector<Token> tokens = lexer.tokenize();
            ASSERT_GE(tokens.size(), 2u);
            EXPECT_EQ(tokens[0].type, TokenType::IDENTIFIER) << power << ": " << r.base;
            EXPECT_EQ(tokens[0].text, r.base) << power;
            EXPECT_EQ(tokens[1].type, TokenType::LPAREN) << power << ": " << r.base;
        }
    }
}

// The words the parser always compiles as its own calls, whatever a power
// registers: a standard power must not use them.
TEST(StandardPowers, NoNameIsABuiltInCall) {
    for (const char* power : STANDARD_POWERS) {
        for (const std::string& name : registeredNames(power)) {
            Registration r = split(name);
            // A built-in call word compiles to its own instruction and never
            // reaches the fallback, so an unregistered call of it reports
            // something other than "Function not found" for the name.
            auto session = std::make_unique<Session>();
            std::string call = r.base + "(";
            for (int i = 0; i < r.count; ++i) call += i ? ", 1" : "1";
            StreamCapture c;
            runMerok("x = " + call + ")", *session, 1);
            EXPECT_EQ(visible(c.err()), visible(runReport(1, "Function Error", r.base, "Function not found")))
                << power << ": " << r.base;
        }
    }
}

// Values of every type, and texts that look like what the functions read.
std::vector<Value> sampleValues() {
    return {merok::makeInteger(0),       merok::makeInteger(-1),         merok::makeInteger(INT64_MIN),
            merok::makeInteger(3),       merok::makeFloat(2.5),          merok::makeFloat(-1e308),
            merok::makeText(""),         merok::makeText("a,b"),         merok::makeText("2024-02-29 12:00:00"),
            merok::makeText("{}{"),      merok::makeText("\xC3\xA9\xFF"), merok::makeBoolean(2),
            merok::makeUndefined()};
}

TEST(StandardPowers, AnyArgumentsGiveExactlyOneResult) {
    Machine m;
    for (const char* power : STANDARD_POWERS) {
        StreamCapture quiet;
        m.powers.load(power);
    }
    std::vector<Value> samples = sampleValues();
    for (const char* power : STANDARD_POWERS) {
        for (const std::string& name : registeredNames(power)) {
            int count = split(name).count;
            // Every sample in every position, the others rotating through the samples.
            for (std::size_t first = 0; first < samples.size(); ++first) {
                StreamCapture quiet;
                m.vm->stack.clear();
                for (int i = 0; i < count; ++i) m.vm->push(samples[(first + static_cast<std::size_t>(i) * 5) % samples.size()]);
                m.vm->executePowerCall(name, 7);
                EXPECT_EQ(m.vm->stack.size(), 1u) << name << " with sample " << first;
                EXPECT_EQ(quiet.err().find("Function not found"), std::string::npos) << name;
            }
        }
    }
    m.vm->stack.clear();
}

} // namespace
