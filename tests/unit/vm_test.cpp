// The machine's core: operators across types, tri-state logic, the output
// statements byte for byte, variables (undefined and uninitialised reads,
// constants, markers, bindings, aliases, followers), guarded blocks, the slot
// limit and the loop and case opcodes. Programs are built by hand.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "builtins/builtfun.h"
#include "files/file_ops.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

// Names slots 0, 1, ... in order, as the compiler would have.
void nameSlots(MerokVM& vm, std::initializer_list<std::string_view> names) {
    std::size_t slot = 0;
    for (std::string_view name : names) vm.slotNames.set(slot++, name);
}

using namespace testing_support;

std::string undefinedReport(int line, const std::string& name) {
    return runReport(line, "UNDEFINED_VAR", name, "Check if the variable is declared");
}
std::string uninitialisedReport(int line, const std::string& name) {
    return runReport(line, "Initialization Error", name, "Variable used before assignment");
}
std::string typeMismatch(int line, const std::string& detail) {
    return runReport(line, "Type Error", detail, "Ensure the data types are compatible");
}
const std::string MEMORY_REPORT =
    invalidOperation(0, "Memory limit exceeded (20000 variables/chain elements max). Program stopped.");

// Type and payload of a value in one readable text.
std::string describe(const Value& v) {
    if (v.undefined) return "marker(" + v.strValue.str() + ")";
    switch (v.type) {
    case ValueType::Integer: return "Integer " + std::to_string(v.intValue);
    case ValueType::String: return "String " + v.strValue.str();
    case ValueType::Float: return "Float " + formatFloat(v.floatValue);
    case ValueType::Boolean: return "Boolean " + std::to_string(v.logicValue);
    case ValueType::Pointer: return "Pointer " + v.strValue.str();
    case ValueType::File: return "File " + std::to_string(v.intValue);
    }
    return "?";
}

class MachineTest : public ::testing::Test, public HandProgram {
protected:

    Instruction pushInt(int64_t v) {
        if (v >= INT32_MIN && v <= INT32_MAX) return op(Op::PUSH_INT, static_cast<int32_t>(v));
        program.intConstants.push_back(v);
        return op(Op::PUSH_LONG, static_cast<int32_t>(program.intConstants.size() - 1));
    }
    Instruction pushFloat(double d) {
        program.floatConstants.push_back(d);
        return op(Op::PUSH_FLOAT, static_cast<int32_t>(program.floatConstants.size() - 1));
    }
    Instruction pushString(const std::string& s) { return op(Op::PUSH_STRING, text(s)); }
    Instruction pushBool(int32_t logic) { return op(Op::PUSH_BOOL, logic); }
    // A variable access naming name ("" names nothing).
    Instruction named(Op code, int32_t slot, const std::string& variable, int32_t line) {
        Instruction in(code, slot, line);
        if (!variable.empty()) in.operand2 = name(variable);
        return in;
    }
    Instruction loadName(const std::string& variable, int32_t line = 0) {
        Instruction in = named(Op::LOAD, 0, variable, line);
        in.byName = true;
        return in;
    }
    Instruction load(int32_t slot, const std::string& variable = "", int32_t line = 0) {
        return named(Op::LOAD, slot, variable, line);
    }
    Instruction store(int32_t slot, const std::string& variable = "", int32_t line = 0, bool constant = false) {
        Instruction in = named(Op::STORE, slot, variable, line);
        in.constant = constant;
        return in;
    }
    // ALIAS (a name and its target) or BIND_LIST (a source and its followers,
    // comma-separated, an empty last one being none).
    Instruction pairOp(Op code, const std::string& first, const std::string& second, int32_t line = 0) {
        return op(code, code == Op::ALIAS ? pair(first, second) : listOf(first, second), line);
    }

    void run(std::vector<Instruction> code) {
        program.code = std::move(code);
        vm->execute(program);
    }
    std::string output() { return capture.takeOut(); }
    std::string errors() { return capture.takeErr(); }
    std::string top() const { return vm->stack.empty() ? "<empty>" : describe(vm->stack.back()); }
    std::vector<std::string> stackText() const {
        std::vector<std::string> all;
        for (const Value& v : vm->stack) all.push_back(describe(v));
        return all;
    }
    void setSlot(int32_t slot, Value v, const std::string& name = "") {
        vm->slots[slot] = std::move(v);
        if (!name.empty()) vm->bindName(name, slot);
        if (vm->slotTop <= slot) vm->slotTop = slot + 1;
    }

    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    StreamCapture capture; // last, so it is in place only while the test runs
};

// ---- Arithmetic.

TEST_F(MachineTest, ArithmeticAcrossTypes) {
    enum Kind { I, F, S, B };
    struct Operand {
        Kind kind;
        int64_t i = 0;
        double f = 0;
        std::string s = "";
    };
    struct Case {
        Operand a;
        Op op;
        Operand b;
        std::string result;
    };
    const Case cases[] = {
        {{I, 7}, Op::DIV, {I, 2}, "Integer 3"},
        {{I, -7}, Op::MOD, {I, 2}, "Integer -1"},
        {{I, -7}, Op::DIV, {I, 2}, "Integer -3"},
        {{F, 0, 7.0}, Op::DIV, {I, 2}, "Float 3.5"},
        {{F, 0, 7.5}, Op::MOD, {I, 2}, "Float 1.5"},
        {{F, 0, -7.5}, Op::MOD, {I, 2}, "Float -1.5"},
        {{I, 2}, Op::POW, {I, 10}, "Integer 1024"},
        {{I, 2}, Op::POW, {I, -1}, "Integer 0"},
        {{F, 0, 2.0}, Op::POW, {F, 0, 0.5}, "Float 1.414214"},
        {{I, 3}, Op::SUB, {I, 5}, "Integer -2"},
        {{F, 0, 1.5}, Op::MUL, {I, 2}, "Float 3"},
        {{I, 1}, Op::ADD, {F, 0, 0.25}, "Float 1.25"},
        // A zero divisor is no error: the result is the text INFINITE.
        {{I, 5}, Op::DIV, {I, 0}, "String INFINITE"},
        {{I, 5}, Op::MOD, {I, 0}, "String INFINITE"},
        {{F, 0, 5.5}, Op::DIV, {F, 0, 0.0}, "String INFINITE"},
        {{F, 0, 5.5}, Op::MOD, {I, 0}, "String INFINITE"},
        // Concatenation: a Float shows as formatted, everything else by its integer.
        {{S, 0, 0, "a"}, Op::ADD, {I, 1}, "String a1"},
        {{I, 1}, Op::ADD, {S, 0, 0, "a"}, "String 1a"},
        {{F, 0, 2.5}, Op::ADD, {S, 0, 0, "x"}, "String 2.5x"},
        {{S, 0, 0, "z"}, Op::ADD, {F, 0, 3.0}, "String z3"},
        {{S, 0, 0, "ab"}, Op::ADD, {S, 0, 0, "cd"}, "String abcd"},
        // 64-bit integers wrap; the one overflowing quotient yields itself.
        {{I, INT64_MAX}, Op::ADD, {I, 1}, "Integer " + std::to_string(INT64_MIN)},
        {{I, INT64_MIN}, Op::SUB, {I, 1}, "Integer " + std::to_string(INT64_MAX)},
        {{I, INT64_MIN}, Op::MUL, {I, -1}, "Integer " + std::to_string(INT64_MIN)},
        {{I, INT64_MIN}, Op::DIV, {I, -1}, "Integer " + std::to_string(INT64_MIN)},
        {{I, INT64_MIN}, Op::MOD, {I, -1}, "Integer 0"},
        // An integer power beyond the range saturates instead of converting wildly.
        {{I, 2}, Op::POW, {I, 64}, "Integer " + std::to_string(INT64_MAX)},
        {{I, -2}, Op::POW, {I, 65}, "Integer " + std::to_string(INT64_MIN)},
    };
    for (const Case& c : cases) {
        auto pushOf = [&](const Operand& o) {
            switch (o.kind) {
            case I: return pushInt(o.i);
            case F: return pushFloat(o.f);
            case S: return pushString(o.s);
            default: return pushBool(static_cast<int32_t>(o.i));
            }
        };
        run({pushOf(c.a), pushOf(c.b), op(c.op)});
        EXPECT_EQ(stackText(), std::vector<std::string>{c.result}) << opcodeName(static_cast<int32_t>(c.op));
        EXPECT_TRUE(vm->stack.back().initialized);
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(MachineTest, ArithmeticTypeErrorsLeaveOneMarker) {
    run({pushString("s"), pushInt(1), op(Op::SUB)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"marker()"});
    EXPECT_EQ(errors(), invalidOperation(0, "Cannot perform arithmetic on string"));

    // Booleans are refused before strings are looked at, by ADD too.
    run({pushBool(1), pushInt(1), op(Op::ADD), pushString("a"), pushBool(0), op(Op::ADD)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"marker()", "marker()"}));
    EXPECT_EQ(errors(), invalidOperation(0, "Cannot perform arithmetic on boolean") +
                            invalidOperation(0, "Cannot perform arithmetic on boolean"));

    // A marker operand passes its name on, without a further report; the left one wins.
    run({loadName("u", 1), pushInt(1), op(Op::ADD), pushBool(1), loadName("w", 1), op(Op::MUL),
         loadName("p", 1), loadName("q", 1), op(Op::DIV)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"marker(u)", "marker(w)", "marker(p)"}));
    errors();

    // Fewer than two operands: nothing happens at all.
    run({pushInt(4), op(Op::ADD), op(Op::POW)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 4"});
    EXPECT_EQ(errors(), "");
}

TEST_F(MachineTest, NegateFlipsFloatsAndNegatesTheIntegerFieldOfEverythingElse) {
    run({pushFloat(2.5), op(Op::NEG), pushInt(4), op(Op::NEG), pushInt(INT64_MIN), op(Op::NEG), pushString("t"),
         op(Op::NEG)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Float -2.5", "Integer -4",
                                                      "Integer " + std::to_string(INT64_MIN), "String t"}));
}

// ---- Comparisons and logic.

TEST_F(MachineTest, ComparisonsAcrossTypes) {
    struct Case {
        std::vector<Instruction> operands;
        Op op;
        int32_t result;
    };
    const Case cases[] = {
        {{pushBool(2), pushBool(2)}, Op::EQ, 1},
        {{pushBool(2), pushBool(1)}, Op::LT, 0},
        {{pushBool(0), pushInt(5)}, Op::EQ, 1}, // the Integer brings its logicValue field, 0
        {{pushBool(1), pushInt(1)}, Op::NE, 1},
        {{pushString("10"), pushString("9")}, Op::LT, 1},
        {{pushInt(10), pushInt(9)}, Op::LT, 0},
        {{pushInt(3), pushFloat(3.0)}, Op::EQ, 1},
        {{pushString("0"), pushFloat(2.5)}, Op::EQ, 1}, // a Float shows its integer field to a text
        {{pushString("12"), pushInt(12)}, Op::EQ, 1},
        {{pushString("b"), pushString("ab")}, Op::GE, 1},
        {{pushString("\xc3\xa9"), pushString("z")}, Op::GT, 1}, // bytes compare unsigned
        {{pushString("a"), pushString("a")}, Op::LE, 1},
        {{pushFloat(2.5), pushInt(2)}, Op::GT, 1},
        {{pushInt(-1), pushInt(0)}, Op::GE, 0},
    };
    for (const Case& c : cases) {
        std::vector<Instruction> program = c.operands;
        program.push_back(op(c.op));
        run(program);
        EXPECT_EQ(stackText(), std::vector<std::string>{"Boolean " + std::to_string(c.result)})
            << opcodeName(static_cast<int32_t>(c.op)) << " case " << (&c - cases);
        EXPECT_TRUE(vm->stack.back().initialized);
    }
    // NaN (the power of a negative number to a half) is unequal to everything.
    run({pushInt(-1), pushFloat(0.5), op(Op::POW), pushInt(-1), pushFloat(0.5), op(Op::POW), op(Op::NE),
         pushInt(-1), pushFloat(0.5), op(Op::POW), pushInt(-1), pushFloat(0.5), op(Op::POW), op(Op::EQ)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Boolean 1", "Boolean 0"}));
}

TEST_F(MachineTest, TriStateLogic) {
    struct Case {
        int32_t a;
        Op op;
        int32_t b;
        int32_t result;
    };
    const Case cases[] = {
        {1, Op::AND, 1, 1}, {1, Op::AND, 2, 0}, {2, Op::AND, 2, 0}, {0, Op::OR, 1, 1},
        {2, Op::OR, 2, 0},  {2, Op::OR, 1, 1},  {0, Op::OR, 0, 0},
    };
    for (const Case& c : cases) {
        run({pushBool(c.a), pushBool(c.b), op(c.op)});
        EXPECT_EQ(stackText(), std::vector<std::string>{"Boolean " + std::to_string(c.result)})
            << c.a << " " << opcodeName(static_cast<int32_t>(c.op)) << " " << c.b;
    }
    // NOT of MAYBE and of FALSE are both TRUE.
    run({pushBool(2), op(Op::NOT), pushBool(0), op(Op::NOT), pushBool(1), op(Op::NOT)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Boolean 1", "Boolean 1", "Boolean 0"}));
    EXPECT_EQ(errors(), "");
}

TEST_F(MachineTest, NonLogicValuesReportAndReadAsFalse) {
    // Both operands are read, the left one first.
    run({pushInt(2), pushFloat(0.5), Instruction(Op::AND, 0, 7), pushInt(1), pushFloat(1.0), op(Op::AND),
         pushString("yes"), op(Op::NOT)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Boolean 0", "Boolean 1", "Boolean 1"}));
    EXPECT_EQ(errors(), typeMismatch(7, "expected a boolean value (0 or 1), got 2") +
                            typeMismatch(7, "expected a boolean value (0.0 or 1.0), got a non-boolean float") +
                            typeMismatch(0, "expected a boolean value (0 or 1)"));
}

TEST_F(MachineTest, ConditionalJumpTakesOnlyFalse) {
    // Each test writes its marker value into slot 0 when it falls through.
    struct Case {
        Instruction condition;
        bool jumps;
        std::string errors;
    };
    const Case cases[] = {
        {pushBool(2), false, ""},
        {pushBool(1), false, ""},
        {pushBool(0), true, ""},
        {pushInt(2), true, typeMismatch(9, "expected a boolean value (0 or 1), got 2")},
        {load(5), true, uninitialisedReport(0, "unknown")}, // a marker reads as FALSE silently
    };
    for (const Case& c : cases) {
        vm->slots[0] = Value();
        run({c.condition, Instruction(Op::JUMP_IF_FALSE, 4, 9), pushInt(1), store(0), op(Op::HALT)});
        EXPECT_EQ(vm->slots[0].initialized, !c.jumps) << "case " << (&c - cases);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_TRUE(vm->stack.empty());
    }
}

// ---- Output statements.

TEST_F(MachineTest, WriteRepeatCountAndRevOption) {
    struct Case {
        std::vector<Instruction> arguments;
        std::string printed;
    };
    const Case cases[] = {
        {{pushString("ha"), pushInt(3)}, "ha  ha  ha "},
        {{pushInt(5), pushInt(2)}, "5  5 "},
        {{pushString("x"), pushInt(0)}, ""},
        {{pushString("x"), pushInt(-4)}, ""},
        {{pushString("a"), pushString("b"), pushString("rev")}, "a b "},
        {{pushString("a"), pushString("rev"), pushString("c")}, "a rev c"},
        {{pushString("rev")}, "rev"},
        {{pushInt(7)}, "7"},
        {{pushBool(2), pushBool(1), pushBool(0), pushFloat(0.5)}, "MAYBE TRUE FALSE 0.5"},
        {{pushString(""), pushString("b"), pushString("")}, " b "},
        {{pushFloat(2.0), pushInt(INT64_C(4294967298))}, "2  2 "}, // the count is taken as 32 bits
    };
    for (const Case& c : cases) {
        std::vector<Instruction> program = c.arguments;
        program.push_back(Instruction(Op::WRITE, static_cast<int32_t>(c.arguments.size()), 1));
        run(program);
        EXPECT_EQ(output(), green(c.printed));
        EXPECT_TRUE(vm->stack.empty());
    }
}

// A read by name finds what the last read of the name found only while no
// binding has changed: a name bound to another slot in between is read there.
TEST_F(MachineTest, ReadByNameFollowsABindingMovedDuringTheRun) {
    setSlot(5, I(1));
    setSlot(6, I(2));
    vm->bindName("v", 5);
    // The test's own opcode moves the binding in the middle of the run.
    vm->installHandler(Op::VAL, [](MerokVM& machine, const Instruction&, void*) { machine.bindName("v", 6); });
    const Instruction read = loadName("v");
    run({read, read, op(Op::VAL), read});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Integer 1", "Integer 1", "Integer 2"}));
    EXPECT_EQ(errors(), "");
}

TEST_F(MachineTest, WriteWithMarkersAndShortStacks) {
    // A defined 5 then an undefined u: u's marker is a repeat count of 0.
    run({pushInt(5), loadName("u", 2), Instruction(Op::WRITE, 2, 2)});
    EXPECT_EQ(output(), green(""));
    // u then "x": u's place stays empty, its separator stays.
    run({loadName("u", 3), pushString("x"), Instruction(Op::WRITE, 2, 3)});
    EXPECT_EQ(output(), green(" x"));
    errors();

    // A File prints nothing; no arguments or too few values print nothing at all.
    Value file;
    file.type = ValueType::File;
    file.initialized = true;
    setSlot(0, file);
    run({load(0), Instruction(Op::WRITE, 1, 1), pushInt(1), Instruction(Op::WRITE, 2, 1), op(Op::WRITE, 0)});
    EXPECT_EQ(output(), green(""));
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 1"});
}

TEST_F(MachineTest, WriteOfOnlyUndefinedValuesReportsOncePerNameAndLine) {
    // The LOAD by name and the WRITE share the one report for u on line 4.
    run({loadName("u", 4), Instruction(Op::WRITE, 1, 4)});
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), undefinedReport(4, "u"));

    // A marker from an unset variable carries its name to the write, which
    // reports it under UNDEFINED_VAR; the first named entry from the top counts.
    nameSlots(*vm, {"first", "second"});
    run({pushInt(0), op(Op::POP), load(9), store(0), load(9), store(1), load(0), load(1),
         Instruction(Op::WRITE, 2, 6), load(0), load(1), Instruction(Op::WRITE, 2, 6)});
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), uninitialisedReport(0, "unknown") + uninitialisedReport(0, "unknown") +
                            undefinedReport(6, "second"));
    EXPECT_TRUE(vm->stack.empty());

    // Markers without names: no output and no report.
    run({load(9), Instruction(Op::WRITE, 1, 8)});
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), uninitialisedReport(0, "unknown"));
}

TEST_F(MachineTest, WriteValuesAndWriteList) {
    run({pushInt(1), pushFloat(2.5), pushString("s"), pushBool(1), loadName("u"), pushInt(5),
         op(Op::WRITE_VALUES)});
    EXPECT_EQ(output(), green("1 2.5 s  0"));
    EXPECT_TRUE(vm->stack.empty());
    errors();
    // A count of 0, a negative count and one beyond the stack.
    run({op(Op::WRITE_VALUES), pushInt(9), pushInt(-3), op(Op::WRITE_VALUES), pushInt(7), pushInt(4),
         op(Op::WRITE_VALUES)});
    EXPECT_EQ(output(), green("") + green("") + green("9 7"));

    run({pushBool(1), pushBool(2), pushInt(7), pushFloat(0.25), pushString("z"), Instruction(Op::WRITE_LIST, 5, 1)});
    EXPECT_EQ(output(), green("TRUEFALSE70.25z"));
    EXPECT_TRUE(vm->stack.empty());
    // Values missing from the stack pop as Integer 0 and, popped last, print first.
    run({pushString("a"), Instruction(Op::WRITE_LIST, 3, 1), Instruction(Op::WRITE_LIST, 1, 1)});
    EXPECT_EQ(output(), green("00a") + green("0"));
    EXPECT_TRUE(vm->stack.empty());
}

TEST_F(MachineTest, HintForABareNameNeedsAnAssignedValue) {
    setSlot(0, Value::integer(3), "x");
    Instruction hint(Op::HINT_WRITE, name("x"), 12);
    run({load(0, "x", 12), hint, load(1, "y", 13), hint, pushFloat(1.5), hint});
    EXPECT_EQ(output(), ESC + "[35m[MEROK-INFO]" + ESC + "[0m :: " + ESC + "[33mLine 12" + ESC + "[0m :: Use " +
                            ESC + "[36m'write x'" + ESC + "[0m to print the value.\n");
    EXPECT_EQ(vm->stack.size(), 3u); // the hint leaves the stack alone
}

TEST_F(MachineTest, InputReadsTypedLines) {
    std::istringstream input("true\nTrue\n12abc\n-3\n1.5x\n7.\n-\n-x\n99999999999999999999\n\n-.5\n12 a.b\n");
    std::streambuf* savedIn = std::cin.rdbuf(input.rdbuf());
    std::vector<Instruction> program;
    for (int i = 0; i < 13; ++i) program.push_back(op(Op::INPUT, text(i == 0 ? "? " : "")));
    run(program);
    std::cin.rdbuf(savedIn);
    std::cin.clear();
    EXPECT_EQ(stackText(),
              (std::vector<std::string>{"Boolean 1", "String True", "Integer 12", "Integer -3", "Float 1.5",
                                        "Float 7", "String -", "String -x", "String 99999999999999999999",
                                        "String ", "Float -0.5", "Float 12", "String "}));
    for (const Value& v : vm->stack) EXPECT_TRUE(v.initialized);
    EXPECT_EQ(output().substr(0, 16), ESC + "[33m? " + ESC + "[0m" + ESC + "[33m");
}

TEST_F(MachineTest, ClearScreenWritesTheSequence) {
    run({op(Op::CLEAR_SCREEN), op(Op::HALT)});
    EXPECT_EQ(output(), ESC + "[2J" + ESC + "[H");
}

// ---- Variables.

TEST_F(MachineTest, UndefinedNameIsReportedOncePerNameAndLinePerRun) {
    // A loop of three rounds over slot 0 reads u on line 5 each time.
    std::vector<Instruction> loop = {pushInt(0), store(0),
                                     /*2*/ loadName("u", 5), op(Op::POP), load(0), pushInt(1), op(Op::ADD),
                                     store(0), load(0), pushInt(3), op(Op::LT), Instruction(Op::JUMP_IF_FALSE, 13),
                                     op(Op::JUMP, 2),
                                     /*13*/ loadName("u", 6), op(Op::HALT)};
    run(loop);
    EXPECT_EQ(errors(), undefinedReport(5, "u") + undefinedReport(6, "u"));
    EXPECT_EQ(stackText(), std::vector<std::string>{"marker(u)"});
    run(loop);
    EXPECT_EQ(errors(), undefinedReport(5, "u") + undefinedReport(6, "u"));
}

TEST_F(MachineTest, ReadingByNameFindsContextFieldsThenBindings) {
    setSlot(0, Value::integer(1), "speed");
    setSlot(1, Value::integer(2), "car2:speed");
    setSlot(2, Value(), "unset");
    vm->contextName = "car2";
    run({loadName("speed"), loadName("unset")});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Integer 2", "Integer 0"}));
    EXPECT_FALSE(vm->stack.back().initialized); // by name there is no initialisation check
    vm->contextName.clear();
    run({loadName("speed")});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 1"});
    EXPECT_EQ(errors(), "");
}

TEST_F(MachineTest, MarkersStoredIntoVariables) {
    nameSlots(*vm, {"a", "b"});
    setSlot(1, Value::integer(8));
    // An unset a becomes undefined under its own name; an assigned b keeps its value.
    run({loadName("nope", 1), store(0), loadName("nope", 1), store(1), load(0), load(1)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"marker(a)", "Integer 8"}));
    EXPECT_TRUE(vm->slots[0].undefined);
    EXPECT_FALSE(vm->slots[0].initialized);
    EXPECT_EQ(errors(), undefinedReport(1, "nope"));
    // A store of a value makes it defined again.
    run({pushInt(2), store(0), load(0)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 2"});
    EXPECT_FALSE(vm->slots[0].undefined);
}

TEST_F(MachineTest, StoreCopiesOnlyTheActivePayload) {
    Value old = Value::string("kept");
    old.floatValue = 1.5;
    setSlot(0, old);
    run({pushInt(4), store(0)});
    EXPECT_EQ(vm->slots[0].type, ValueType::Integer);
    EXPECT_EQ(vm->slots[0].intValue, 4);
    EXPECT_EQ(vm->slots[0].strValue.str(), "kept");
    EXPECT_EQ(vm->slots[0].floatValue, 1.5);
    // PUSH_FLOAT and PUSH_BOOL values are not initialised; their slot is.
    run({pushFloat(0.5), pushBool(2)});
    EXPECT_FALSE(vm->stack[0].initialized);
    EXPECT_FALSE(vm->stack[1].initialized);
    run({pushBool(2), store(1), load(1)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Boolean 2"});
    EXPECT_TRUE(vm->slots[1].initialized);
}

TEST_F(MachineTest, ConstantsRefuseTheirSecondStore) {
    run({pushInt(1), store(0, "k", 3, true), pushInt(2), store(0, "k", 4), pushInt(3), store(0, "k", 5, true)});
    EXPECT_EQ(describe(vm->slots[0]), "Integer 1");
    EXPECT_TRUE(vm->slots[0].isConst);
    EXPECT_EQ(errors(), invalidOperation(4, "Cannot reassign constant variable") +
                            invalidOperation(5, "Cannot reassign constant variable"));
    // A copy carries the flag along.
    run({load(0)});
    EXPECT_TRUE(vm->stack.back().isConst);
}

TEST_F(MachineTest, FirstStoreBindsTheName) {
    run({pushInt(1), store(3, "x"), pushInt(2), store(3, "other")});
    EXPECT_EQ(vm->nameToSlot.at("x"), 3);
    EXPECT_EQ(vm->nameToSlot.count("other"), 0u);
    ASSERT_GE(vm->slotNames.size(), 4u);
    EXPECT_EQ(vm->slotNames[3], "x");
    EXPECT_EQ(vm->slotNames[0], "");
    EXPECT_GE(vm->keptSlotTop, 4);
    // A local store binds nothing.
    vm->frames.push_back(CallFrame{0, 100, 100});
    Instruction local = store(2, "y");
    local.local = true;
    run({pushInt(5), local});
    EXPECT_EQ(describe(vm->slots[102]), "Integer 5");
    EXPECT_EQ(vm->nameToSlot.count("y"), 0u);
}

TEST_F(MachineTest, AliasesReachTheirTargetWhileAliasModeIsOn) {
    setSlot(0, Value::integer(1), "b");
    program.usesAliases = true;
    // The alias is resolved by name, whatever slot the instruction carries.
    run({pairOp(Op::ALIAS, "a", "b"), pushInt(9), store(7, "a"), load(8, "a"), pairOp(Op::ALIAS, "c", "nothing")});
    EXPECT_EQ(describe(vm->slots[0]), "Integer 9");
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 9"});
    EXPECT_FALSE(vm->slots[7].initialized);
    EXPECT_EQ(vm->aliases.count("c"), 0u);

    // dealias: a gets its own slot with b's value of that moment.
    const int32_t fresh = vm->slotTop;
    run({op(Op::UNALIAS, text("a"), 3), pushInt(4), store(0, "b"), load(0, "a")});
    EXPECT_EQ(vm->nameToSlot.at("a"), fresh);
    EXPECT_EQ(vm->slotNames[fresh], "a");
    EXPECT_EQ(vm->aliases.count("a"), 0u);
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 9"});
    EXPECT_EQ(describe(vm->slots[0]), "Integer 4");

    // Without alias mode the slot operand counts.
    program.usesAliases = false;
    run({pairOp(Op::ALIAS, "d", "b"), pushInt(6), store(5, "d"), load(5, "d")});
    EXPECT_EQ(describe(vm->slots[0]), "Integer 4");
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 6"});
}

TEST_F(MachineTest, AnAliasWinsOverAnOlderBindingOfItsName) {
    // y was a variable of its own before it became an alias of x.
    setSlot(0, Value::integer(1), "x");
    setSlot(1, Value::integer(5), "y");
    program.usesAliases = true;
    run({pairOp(Op::ALIAS, "y", "x"), pushInt(9), store(0, "y"), load(0, "y"), loadName("y")});
    EXPECT_EQ(describe(vm->slots[0]), "Integer 9");
    EXPECT_EQ(describe(vm->slots[1]), "Integer 5");
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Integer 9", "Integer 9"}));
    EXPECT_EQ(vm->slotNames[0], "x");
}

TEST_F(MachineTest, AliasModeNeverBindsAnEmptyText) {
    // Stores to globals inside a function body carry no text.
    nameSlots(*vm, {"g", "h"});
    program.usesAliases = true;
    run({pushInt(1), store(0), pushInt(2), store(1), pushInt(3), store(5)});
    EXPECT_EQ(vm->nameToSlot.count(""), 0u);
    EXPECT_EQ(describe(vm->slots[0]), "Integer 1");
    EXPECT_EQ(describe(vm->slots[1]), "Integer 2");
    EXPECT_EQ(describe(vm->slots[5]), "Integer 3");
    // The slot's own name is bound to it.
    EXPECT_EQ(vm->nameToSlot.at("g"), 0);
    EXPECT_EQ(vm->nameToSlot.at("h"), 1);
}

TEST_F(MachineTest, FollowersMirrorTheirSourceUntilAssigned) {
    setSlot(0, Value::integer(1), "s");
    setSlot(1, Value(), "f");
    setSlot(2, Value(), "g");
    program.usesAliases = true;
    run({pairOp(Op::BIND_LIST, "s", "f,g,")});
    EXPECT_EQ(describe(vm->slots[1]), "Integer 1");
    EXPECT_TRUE(vm->slots[2].initialized);
    EXPECT_EQ(vm->followers.at("s"), (std::vector<std::string>{"f", "g"}));

    run({pushString("five"), store(0, "s")});
    EXPECT_EQ(describe(vm->slots[1]), "String five");
    EXPECT_EQ(describe(vm->slots[2]), "String five");

    // f stops following when assigned; g goes on.
    run({pushInt(7), store(1, "f"), pushInt(9), store(0, "s")});
    EXPECT_EQ(describe(vm->slots[1]), "Integer 7");
    EXPECT_EQ(describe(vm->slots[2]), "Integer 9");
    EXPECT_EQ(vm->following.count("f"), 0u);

    // A name that follows itself keeps its value, however often it is copied.
    setSlot(3, Value::string("hello"), "self");
    run({pairOp(Op::BIND_LIST, "self", "self"), load(3, "self")});
    EXPECT_EQ(stackText(), std::vector<std::string>{"String hello"});
    run({pairOp(Op::BIND_LIST, "self", "self"), pushString("again"), store(3, "self"), load(3, "self")});
    EXPECT_EQ(stackText(), std::vector<std::string>{"String again"});

    // Binding twice adds nothing twice; empty pieces count except a last one.
    run({pairOp(Op::BIND_LIST, "s", "g,,h,"), pairOp(Op::BIND_LIST, "t", "")});
    EXPECT_EQ(vm->followers.at("s"), (std::vector<std::string>{"g", "", "h"}));
    EXPECT_EQ(vm->followers.count("t"), 0u);
}

// ---- Guarded blocks.

// The instruction with its operand2 set (a range's upper bound, the next handler).
Instruction withSecond(Instruction in, int32_t operand2) {
    in.operand2 = operand2;
    return in;
}

// when: <body> then UNDEFINED_VAR: slot 10 = 1 then: slot 11 = 1 ;  then slot 12 = 1.
// The body is given; the handlers begin right after it.
std::vector<Instruction> guarded(std::vector<Instruction> body, int32_t firstCode = 1,
                                 std::vector<Instruction> prefix = {}) {
    std::vector<Instruction> program = std::move(prefix);
    const size_t tryBegin = program.size();
    program.push_back(Instruction(Op::TRY_BEGIN, 0, 1));
    for (Instruction& in : body) program.push_back(in);
    const int32_t tryEnd = static_cast<int32_t>(program.size());
    program.push_back(Instruction(Op::TRY_END, 0, 1));
    const int32_t handlers = static_cast<int32_t>(program.size());
    program[tryBegin].operand = handlers;
    program.push_back(withSecond(Instruction(Op::CATCH_TEST, firstCode), handlers + 4));
    program.push_back(Instruction(Op::PUSH_INT, 1));
    program.push_back(Instruction(Op::STORE, 10));
    program.push_back(Instruction(Op::CATCH_END, 0, 1)); // handlers + 3
    program.push_back(withSecond(Instruction(Op::CATCH_TEST, 0), handlers + 8));
    program.push_back(Instruction(Op::PUSH_INT, 1));
    program.push_back(Instruction(Op::STORE, 11));
    program.push_back(Instruction(Op::CATCH_END, 0, 1)); // handlers + 7
    const int32_t end = handlers + 8;
    program[tryEnd].operand = end;
    program[handlers + 3].operand = end;
    program[handlers + 7].operand = end;
    program.push_back(Instruction(Op::PUSH_INT, 1));
    program.push_back(Instruction(Op::STORE, 12));
    return program;
}

TEST_F(MachineTest, GuardedBlockJumpsAtOnceForAnUndefinedName) {
    std::vector<Instruction> program = guarded({loadName("u", 2), op(Op::POP), pushInt(1), store(0)});
    program.push_back(loadName("later", 9)); // after the block: reported as usual
    run(program);
    EXPECT_FALSE(vm->slots[0].initialized); // the rest of the body was skipped
    EXPECT_TRUE(vm->slots[10].initialized);
    EXPECT_FALSE(vm->slots[11].initialized);
    EXPECT_TRUE(vm->slots[12].initialized);
    EXPECT_FALSE(vm->inTry);
    EXPECT_FALSE(vm->errorPending);
    EXPECT_EQ(errors(), undefinedReport(9, "later"));
}

TEST_F(MachineTest, GuardedBlockImmediateErrors) {
    struct Case {
        std::vector<Instruction> body;
        int32_t code;
    };
    nameSlots(*vm, {"", "", "", "", "", "n"});
    const Case cases[] = {
        {{pushString("s"), pushInt(1), op(Op::MUL)}, INVALID_OPERATION},
        {{pushBool(1), pushInt(1), op(Op::ADD)}, INVALID_OPERATION},
        {{loadName("w", 3), Instruction(Op::WRITE, 1, 3)}, UNDEFINED_VAR},
        // An error recorded earlier keeps its code when a write of a marker jumps.
        {{load(5, "", 4), op(Op::POP), load(5, "", 4), store(6), load(6), Instruction(Op::WRITE, 1, 4)},
         UNINITIALIZED_VAR},
    };
    for (const Case& c : cases) {
        for (int32_t slot : {0, 6, 10, 11, 12}) vm->slots[slot] = Value();
        std::vector<Instruction> body = c.body;
        body.push_back(pushInt(1));
        body.push_back(store(0));
        std::vector<Instruction> program = guarded(body, c.code);
        run(program);
        EXPECT_FALSE(vm->slots[0].initialized) << "case " << (&c - cases);
        EXPECT_TRUE(vm->slots[10].initialized) << "case " << (&c - cases);
        EXPECT_TRUE(vm->slots[12].initialized);
        EXPECT_FALSE(vm->inTry);
        EXPECT_EQ(errors(), "");
        EXPECT_EQ(output(), "");
    }
}

TEST_F(MachineTest, GuardedBlockGoesOnAfterOtherErrors) {
    nameSlots(*vm, {"", "", "", "", "", "n"});
    // An uninitialised read is recorded; the block runs to its end, then the handlers.
    run(guarded({load(5, "", 2), op(Op::POP), pushInt(1), store(0)}, UNINITIALIZED_VAR));
    EXPECT_TRUE(vm->slots[0].initialized);
    EXPECT_TRUE(vm->slots[10].initialized);
    EXPECT_FALSE(vm->slots[11].initialized);
    EXPECT_EQ(errors(), "");

    // A handler for another code is skipped; the catch-all takes the error.
    for (int32_t slot : {0, 10, 11, 12}) vm->slots[slot] = Value();
    run(guarded({load(5, "", 2), op(Op::POP)}, TYPE_MISMATCH));
    EXPECT_FALSE(vm->slots[10].initialized);
    EXPECT_TRUE(vm->slots[11].initialized);
    EXPECT_FALSE(vm->errorPending);

    // With no error the handlers are skipped.
    for (int32_t slot : {0, 10, 11, 12}) vm->slots[slot] = Value();
    run(guarded({pushInt(1), store(0)}));
    EXPECT_TRUE(vm->slots[0].initialized);
    EXPECT_FALSE(vm->slots[10].initialized);
    EXPECT_FALSE(vm->slots[11].initialized);
    EXPECT_TRUE(vm->slots[12].initialized);
    EXPECT_FALSE(vm->inTry);
}

TEST_F(MachineTest, GuardedBlockSurvivesACallInsideIt) {
    // Calls travel through jumpTarget too; the handlers must still be found.
    // Instruction 0 jumps over the body of f (instruction 1), which only returns.
    functions["f_0"].address = 1;
    run(guarded({op(Op::CALL, call("f_0")), loadName("u", 2), pushInt(1), store(0)}, 1,
                {op(Op::JUMP, 2), op(Op::RETURN_VOID)}));
    EXPECT_FALSE(vm->slots[0].initialized);
    EXPECT_TRUE(vm->slots[10].initialized);
    EXPECT_TRUE(vm->slots[12].initialized);
    EXPECT_EQ(errors(), "");
}

// ---- Slot limit.

// Each run that meets a bad slot says so once, and ends there.
TEST_F(MachineTest, SlotNumbersOutsideTheSlotsStopTheRunAndReportOncePerRun) {
    run({load(SLOT_COUNT), pushInt(1), store(0), load(SLOT_COUNT)});
    EXPECT_EQ(errors(), MEMORY_REPORT);
    EXPECT_FALSE(vm->slots[0].initialized); // the run ended at the bad slot
    // A store, a frame-relative load, a bound name, a slot increment.
    std::vector<std::vector<Instruction>> programs = {{pushInt(1), store(25000), pushInt(1), store(0)}};
    Instruction local = load(10);
    local.local = true;
    programs.push_back({local, pushInt(1), store(0)});
    programs.push_back({loadName("far"), pushInt(1), store(0)});
    programs.push_back({Instruction(Op::INC_SLOT, -1), pushInt(1), store(0)});
    vm->nameToSlot["far"] = 30000;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (i == 1) vm->frames.push_back(CallFrame{0, 19990, 19990});
        run(programs[i]);
        vm->frames.clear();
        EXPECT_FALSE(vm->slots[0].initialized) << i;
        EXPECT_EQ(errors(), MEMORY_REPORT) << i;
    }
    EXPECT_EQ(output(), "");
}

TEST_F(MachineTest, AllocationStopsAtTheLastSlot) {
    vm->slotTop = SLOT_COUNT - 1;
    EXPECT_EQ(vm->allocSlot("last"), SLOT_COUNT - 1);
    EXPECT_EQ(vm->nameToSlot.at("last"), SLOT_COUNT - 1);
    EXPECT_EQ(vm->allocSlot("more"), -1);
    EXPECT_EQ(vm->allocSlot("more"), -1);
    EXPECT_EQ(errors(), MEMORY_REPORT);
    EXPECT_EQ(vm->nameToSlot.count("more"), 0u);
}

TEST_F(MachineTest, DealiasAtTheSlotLimitReportsWithItsLineAndStops) {
    vm->slotTop = SLOT_COUNT;
    run({op(Op::UNALIAS, text("a"), 8), pushInt(1), store(0)});
    EXPECT_EQ(errors(), invalidOperation(8, "Memory limit exceeded (20000 variables/chain elements max). "
                                            "Program stopped."));
    EXPECT_FALSE(vm->slots[0].initialized);
}

// ---- Loops, cases and the rest of the loop's opcodes.

TEST_F(MachineTest, LoopTestFinishesPastTheLimitInTheStepsDirection) {
    struct Case {
        int64_t counter, limit, step;
        bool finished;
    };
    const Case cases[] = {
        {3, 3, 1, false}, {4, 3, 1, true}, {3, 3, -1, false}, {2, 3, -1, true},
        // A zero step would never reach the limit: the loop is refused and left.
        {4, 3, 0, true}, {-5, 3, 0, true},
    };
    for (const Case& c : cases) {
        vm->slots[0] = Value();
        run({pushInt(c.counter), pushInt(c.limit), pushInt(c.step), op(Op::LOOP_TEST, 6, 4), pushInt(1), store(0)});
        EXPECT_EQ(vm->slots[0].initialized, !c.finished) << c.counter << " " << c.limit << " " << c.step;
        EXPECT_TRUE(vm->stack.empty());
        EXPECT_EQ(errors(), c.step == 0 ? invalidOperation(4, " Loop step is zero") : "");
    }
}

TEST_F(MachineTest, SlotIncrementsWorkOnTheIntegerFieldOfAnyType) {
    setSlot(0, Value::string("s"));
    setSlot(1, Value::integer(INT64_MAX));
    vm->frames.push_back(CallFrame{0, 40, 40});
    Instruction local(Op::ADD_TO_SLOT, 2);
    local.local = true;
    run({op(Op::INC_SLOT, 0), op(Op::INC_SLOT, 1), pushInt(5), op(Op::ADD_TO_SLOT, 0), pushInt(-2), local});
    EXPECT_EQ(vm->slots[0].type, ValueType::String);
    EXPECT_EQ(vm->slots[0].intValue, 6);
    EXPECT_EQ(vm->slots[1].intValue, INT64_MIN);
    EXPECT_EQ(vm->slots[42].intValue, -2);
}

TEST_F(MachineTest, CaseTestsKeepTheSubject) {
    run({pushInt(4), op(Op::CASE_INT, 4), op(Op::POP), op(Op::CASE_INT, 5), op(Op::POP), withSecond(Instruction(Op::CASE_RANGE, 1), 4),
         op(Op::POP), withSecond(Instruction(Op::CASE_RANGE, 5), 9), op(Op::POP), op(Op::CASE_STRING, text("4"))});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"Integer 4", "Boolean 0"}));
    run({pushString("go"), op(Op::CASE_STRING, text("go")), pushFloat(4.0), op(Op::CASE_INT, 4),
         withSecond(Instruction(Op::CASE_RANGE, 0), 9)});
    EXPECT_EQ(stackText(), (std::vector<std::string>{"String go", "Boolean 1", "Float 4", "Boolean 0", "Boolean 0"}));
    EXPECT_TRUE(vm->stack[1].initialized);
    // On an empty stack each test reports the underflow and reads the default
    // value peek() gives, Integer 0 (a value-less call as the subject, say).
    const std::pair<Instruction, std::string> empty[] = {
        {op(Op::CASE_INT, 0), "Boolean 1"},
        {op(Op::CASE_INT, 1), "Boolean 0"},
        {withSecond(Instruction(Op::CASE_RANGE, -1), 1), "Boolean 1"},
        {withSecond(Instruction(Op::CASE_RANGE, 1), 2), "Boolean 0"},
        {op(Op::CASE_STRING, text("0")), "Boolean 0"},
    };
    for (const auto& [test, result] : empty) {
        run({test});
        EXPECT_EQ(stackText(), std::vector<std::string>{result}) << opcodeName(static_cast<int32_t>(test.op));
        EXPECT_EQ(errors(), "VM Error: Stack Underflow (peek)\n");
    }
}

TEST_F(MachineTest, StackPrimitivesAndOpcodesWithoutEffect) {
    EXPECT_EQ(describe(vm->pop()), "Integer 0");
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(vm->peek().initialized);
    EXPECT_EQ(errors(), "VM Error: Stack Underflow (peek)\n");

    std::vector<Instruction> code = {pushInt(1)};
    for (int32_t number : {14, 15, 16, 17, 18, 30, 40, 61, 71, 81, 88, 103, 200, 255}) {
        Instruction in;
        in.op = static_cast<Op>(number);
        in.operand = 1;
        code.push_back(in);
    }
    run(code);
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 1"});
    // HALT ends the run; a jump to a negative address ends it too.
    run({pushInt(1), op(Op::HALT), pushInt(2)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 1"});
    run({pushInt(1), op(Op::BREAK_JUMP, -1), pushInt(2)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 1"});
    run({op(Op::CONTINUE_JUMP, 2), pushInt(1), pushInt(2), op(Op::JUMP, 100), pushInt(3)});
    EXPECT_EQ(stackText(), std::vector<std::string>{"Integer 2"});
}

// The file and JSON opcodes are handed to their own families; refused
// arguments still leave the stack as the opcodes describe it.
TEST_F(MachineTest, FileAndJsonOpcodesKeepTheStackBalanced) {
    FileTable files(vm->reporter);
    installBuiltins(*vm);
    installFiles(*vm, files);
    run({pushInt(1), pushInt(2), op(Op::FILE_READ), op(Op::TO_JSON), pushInt(1), pushInt(1), op(Op::PARSE_JSON)});
    EXPECT_EQ(vm->stack.size(), 2u);
    errors();
}

} // namespace
