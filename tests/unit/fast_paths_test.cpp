// The machine's limits and fast paths seen from scripts: the operand stack's
// bound, and the fused instructions, each of which must give way to the plain
// instructions wherever its conditions do not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/runner.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One session, as the shell has it.
class FastPathsSession : public ::testing::Test {
protected:
    void run(const std::string& source) { runMerok(source, *session, line++); }

    std::unique_ptr<Session> session = std::make_unique<Session>();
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

// A fused sequence needs room for the values its plain instructions would
// hold on the stack: near the limit they run plainly, so the overflow comes
// at the same instruction. Here `n += 1` would push two values where only one
// fits: the run ends before that round's store, with or without an alias
// (which turns every fused code off).
TEST_F(FastPathsSession, NearTheOperandStackLimitFusedCodesOverflowWhereThePlainOnesDo) {
    const std::string overflow = invalidOperation(0, " Stack overflow : operand stack limit exceeded");
    for (const char* unit : {"x = 1\nn = 0\n", "x = 1 alias y\nn = 0\n"}) {
        session = std::make_unique<Session>();
        line = 1;
        run(std::string(unit) + "repeat (x < 2)\n  (x)\n  n += 1\n;");
        EXPECT_EQ(visible(capture.takeErr()), visible(overflow)) << unit;
        run("write n");
        EXPECT_EQ(visible(capture.takeOut()), visible(green("999998"))) << unit;
    }
}

// Each case runs sequences the machine fuses (a counting loop's test and step,
// `a = b op c`, a comparison and its jump, two loads) under a condition that
// must send them back to the plain instructions; the output is the plain
// instructions' own, reports and their lines included.
TEST_F(FastPathsSession, FusedInstructionsFallBackWhereTheirConditionsFail) {
    const std::string uninitialised = runReport(3, "Initialization Error", "u", "Variable used before assignment");
    const std::string uninitialisedIndex = runReport(3, "Initialization Error", "k", "Variable used before assignment") +
                                           invalidOperation(3, "Index '0' out of bounds for chain 'c'");
    const struct Case {
        const char* what;
        const char* source;
        std::string out;
        std::string err;
    } cases[] = {
        {"alias mode: the loads and stores reach the alias's target",
         "x = 1 alias y\nrepeat i to 3\n  y = y + i\n  if y > 5 y = y * 10 ;\n;\nwrite x", green("70"), ""},
        {"an uninitialised slot reports on each round, its line kept",
         "t = 5\nif t == 0 u = 1 ;\nrepeat i to 2 t = u + i ;\nwrite t", green("5"), uninitialised + uninitialised},
        {"an uninitialised loop limit ends the loop at once",
         "if 1 == 0 n = 1 ;\nc = 0\nrepeat i to 3 c = c + 1 ;\nwrite c", green("3"), ""},
        {"a guarded block: its error still reaches the handler",
         "t = 5\nif t == 0 u = 1 ;\nwhen:\n  repeat i to 2 t = u + i ;\nthen UNINITIALIZED_VAR:\n  write \"caught\"\n;",
         green("caught"), ""},
        {"a guarded block: a loop in it runs as usual",
         "s = 0\nwhen:\n  repeat i to 4 s = s + i ;\nthen:\n  write \"not run\"\n;\nwrite s", green("10"), ""},
        {"a Float operand", "f = 0.25\nrepeat i to 3 f = f * 2 ;\nwrite f", green("2"), ""},
        {"a String operand", "w = \"n\"\nrepeat i to 3 w = w + i ;\nwrite w", green("n123"), ""},
        {"a Boolean operand of a comparison",
         "b = true\nrepeat i to 2\n  if b == 1 write i ;\n;", "", ""},
        {"a zero divisor", "d = 1\nrepeat i to 2 d = i % 0 ;\nwrite d", green("INFINITE"), ""},
        {"a constant target", "const k = 1\nk = k + 1\nwrite k",
         green("1"), invalidOperation(0, "Cannot reassign constant variable")},
        {"a zero step: the plain loop test reports it and leaves the loop",
         "c = 0\nrepeat i to (1, 3, 0) c = c + 1 ;\nwrite c", green("0"), invalidOperation(2, " Loop step is zero")},
        {"a global found by name is stored by name",
         "c:n = 1, 2\nc1 = c1 + 5\nwrite c[1]", green("6"), ""},
        {"an uninitialised index of an element read",
         "c:n = 7, 8\nif c[1] == 0 k = 1 ;\nrepeat i to 2 t = c[k] ;", "",
         uninitialisedIndex + uninitialisedIndex},
        {"an element written in alias mode reaches the element",
         "c:n = 7, 8\nx = 1 alias y\nrepeat i to 2 c[i] = c[i] + y * 2 ;\nwrite c[2]", green("10"), ""},
        {"a Boolean under b op c", "b = true\nrepeat i to 1 t = b + i % 2 ;",
         "", invalidOperation(0, "Cannot perform arithmetic on boolean")},
        {"a zero divisor after b op c", "t = 10\nrepeat i to 1 t = t / (i - 1) ;\nwrite t", green("INFINITE"), ""},
        {"a loop body whose last statement stores into the loop's counter",
         "c = 0\nrepeat i to 10\n  c = c + 1\n  i = i + 2\n;\nwrite c", green("4"), ""},
        {"a zero divisor in the test of an if", "repeat i to 3\n  if i % 0 != 0 write i ;\n;",
         green("1") + green("2") + green("3"), ""},
        {"a call's argument b op c: a Float, a second parameter, an unknown function",
         "#f half(x)\n  return x / 2\n#ef\n#f add(a, b)\n  return a + b\n#ef\nf = 4.5\nn = 3\n"
         "write half(f - 1)\nwrite add(n, n * 2)\nwrite half(n + 1)\nnone(n - 1)",
         green("1.75") + green("9") + green("2"), runReport(12, "Function Error", "none", "Function not found")},
        {"f(a, b) and return a + b with a text, and with another arity",
         "#f add(a, b)\n  return a + b\n#ef\n#f three(a, b, c)\n  return a\n#ef\ns = \"n\"\nk = 4\n"
         "write add(s, k)\nwrite add(k, k)\nwrite three(k, k)",
         green("n4") + green("8"), invalidOperation(0, "'three' expects 3 args, got 2")},
        {"return n and return f(a) op f(b): a text, a Float, a zero divisor, and a return outside calls",
         "#f same(x)\n  return x\n#ef\n#f pair(a, b)\n  return same(a) + same(b)\n#ef\n"
         "#f ratio(a, b)\n  return same(a) / same(b)\n#ef\nwrite pair(\"a\", 2)\nwrite pair(0.5, 2)\n"
         "write ratio(7, 0)\nwrite ratio(7, 2)\nx = 4\nreturn x\nwrite x + 1",
         green("a2") + green("2.5") + green("INFINITE") + green("3") + green("5"), ""},
        {"branches of an if ending with a = b op c, one of them on a Float",
         "f = 0.5\ns = 0\nrepeat i to 4\n  if i % 2 == 0\n    f = f + i\n    s = s + i\n  else\n    s = s - 1\n  ;\n;\n"
         "write f + \" \" + s",
         green("6.5 4"), ""},
        {"an if's branch ending the loop body with a = b op c, on a Float and on a String",
         "f = 0.5\ns = \"a\"\nrepeat i to 4\n  if i % 2 == 0\n    f = f + i\n  else\n    s = s + i\n  ;\n;\n"
         "write f + \" \" + s",
         green("6.5 a13"), ""},
        // (A loop body of integer statements runs whole in one dispatch only
        // with more than a few rounds to go: these have ten.)
        {"a loop body of integer statements with a Float among its slots",
         "f = 0.5\nn = 0\nrepeat i to 10\n  n = n + i\n  f = f * 2\n;\nwrite n + \" \" + f", green("55 512"), ""},
        {"a loop body of integer statements reading an uninitialised slot",
         "t = 5\nif t == 0 u = 1 ;\nrepeat i to 10\n  t = t + i\n  t = u + i\n;\nwrite t", green("60"),
         repeated(runReport(5, "Initialization Error", "u", "Variable used before assignment"), 10)},
        {"a loop body of integer statements in a guarded block, reading an uninitialised slot",
         "t = 5\nif t == 0 u = 1 ;\nwhen:\n  repeat i to 10\n    t = t + i\n    t = u + i\n  ;\n"
         "then UNINITIALIZED_VAR:\n  write \"caught \" + t\n;",
         green("caught 60"), ""},
        {"a loop body of integer statements storing into a String",
         "w = \"a\"\nn = 0\nrepeat i to 10\n  n = n + i\n  w = n * 2\n;\nwrite w + n", green("165"), ""},
        {"a call's result stored by a loop body's last statement: a String, a variable assigned there first",
         "#f name(n)\n  return \"n\" + n\n#ef\n#f twice(n)\n  return n * 2\n#ef\n"
         "repeat i to 3 w = name(i) ;\nt = 0\nrepeat i to 3 t = twice(i) ;\nwrite w + \" \" + t",
         green("n3 6"), ""},
        {"an element update that writes into another chain's element",
         "a:n = 1, 2\nb:n = 5, 6\nrepeat r to 2\n  repeat i to 2 b[i] = a[i] + i * 10 ;\n;\n"
         "write b[1] + \" \" + b[2] + \" \" + a[2]",
         green("11 22 2"), ""},
        {"an element update as a loop's body: a Float element, a zero divisor",
         "c:n = 1, 2.5, 3\nrepeat i to 3 c[i] = c[i] + i % 2 ;\nd:n = 1, 2\nrepeat i to 2 d[i] = d[i] + i % 0 ;\n"
         "write c[1] + \" \" + c[2] + \" \" + c[3] + \" \" + d[1] + \" \" + d[2]",
         green("2 2.5 4 1INFINITE 2INFINITE"), ""},
        {"an element update of one chain reading past its end: reported, and the store adds the element",
         "c:n = 1, 2\nrepeat i to 3 c[i] = c[i] + i % 2 ;\nwrite len(c:n)\nwrite c[1] + c[2]",
         green("3") + green("4"), invalidOperation(2, "Index '3' out of bounds for chain 'c'")},
        {"the step of a counting loop changed inside it",
         "c = 0\nrepeat i to (1, 20, 1)\n  c = c + 1\n  if i == 2 i = 10 ;\n;\nwrite c", green("12"), ""},
    };
    for (const Case& c : cases) {
        // Every case on a machine of its own, as a script of its own.
        session = std::make_unique<Session>();
        line = 1;
        run(c.source);
        EXPECT_EQ(visible(capture.takeOut()), visible(c.out)) << c.what;
        EXPECT_EQ(visible(capture.takeErr()), visible(c.err)) << c.what;
    }
}

// A jump into the middle of a fused sequence runs the plain instructions from
// there: here the loop's test sits between its first LOAD and the rest.
TEST(FusedInstructions, AJumpIntoASequenceRunsItsRestPlainly) {
    auto vm = std::make_unique<MerokVM>();
    StreamCapture capture;
    vm->slots[0] = I(40); // a
    vm->slots[1] = I(2);  // b
    vm->slots[2] = I(0);  // r
    vm->slotTop = 3;
    Instruction storeR(Op::STORE, 2);
    Program program;
    program.code = {
        op(Op::PUSH_INT, 7),   // 0: left on the stack as the first operand of ADD
        op(Op::JUMP, 3),       // 1
        op(Op::LOAD, 0),       // 2: a, skipped: the sequence 2-5 is fused, entered at 3
        op(Op::LOAD, 1),       // 3: b
        op(Op::ADD),           // 4
        storeR,                // 5: r = 7 + 2
        op(Op::HALT),
    };
    vm->execute(program);
    EXPECT_EQ(vm->slots[2].intValue, 9);
    EXPECT_TRUE(vm->stack.empty());
    EXPECT_EQ(capture.err(), "");
}

// A run that starts in a frame beginning past the last frame base (only a
// hand-made one can): its frame-relative slots are checked as the plain
// instructions check them, fused sequence or not.
TEST(FusedInstructions, ARunInAFrameBeyondTheLastFrameBaseChecksItsSlots) {
    auto vm = std::make_unique<MerokVM>();
    StreamCapture capture;
    vm->frames.push_back(CallFrame{0, 19990, 19990});
    Instruction far(Op::LOAD, 60); // slot 20050
    far.local = true;
    Instruction near(Op::LOAD, 1);
    near.local = true;
    Program program;
    program.code = {far, near, op(Op::ADD), Instruction(Op::STORE, 0), op(Op::HALT)};
    vm->execute(program);
    EXPECT_FALSE(vm->slots[0].initialized);
    EXPECT_NE(capture.err().find(MEMORY_LIMIT_MESSAGE), std::string::npos) << visible(capture.err());
}

} // namespace
