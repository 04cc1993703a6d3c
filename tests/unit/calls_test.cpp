// Call frames: argument passing, returns and context names, the fallbacks of
// unresolved calls, the stack-overflow stops and what they leave behind,
// modifier hooks and method lookup. Programs are built by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "powers/power_manager.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

// Marks the operand as an offset from the running call's base slot. Without the flag the same
// number is an absolute slot, which is how INC_SLOT 0 reaches a global from inside a call.
Instruction local(Op code, int32_t slot) {
    Instruction in(code, slot);
    in.local = true;
    return in;
}

// Builds a function table entry by hand. The names p0, p1, ... are invented so that there is one
// name for each parameter slot; the slots are offsets from the call's base, not absolute numbers.
FunctionEntry entry(int32_t address, std::vector<int32_t> paramSlots, int32_t localCount) {
    FunctionEntry e;
    e.address = address;
    for (size_t i = 0; i < paramSlots.size(); ++i) e.params.push_back("p" + std::to_string(i));
    // The move has to follow the loop above, which still reads the size of paramSlots.
    e.paramSlots = std::move(paramSlots);
    e.localCount = localCount;
    return e;
}

// Doubles its one argument: stands for a power that owns the stack.
void doublePower(MerokVM* vm) {
    // The power takes its argument and pushes its result itself, so a test can tell whether the
    // machine also popped or pushed something around the call.
    Value v = vm->pop();
    vm->push(Value::integer(v.intValue * 2));
}

// Machine and program are members, so a test can prepare slots, functions and modifiers before a
// run and inspect frames, slots and stack after it. Many programs end with HALT inside the called
// body for that reason: the frame is then still there to look at.
class CallsTest : public ::testing::Test, public HandProgram {
protected:
    // Replaces only the instructions; functions and modifiers entered before stay. Addresses are
    // indexes into this list. The slot top and the slots set beforehand are kept by execute, and
    // the tests rely on that to choose where the first window begins.
    void run(const std::vector<Instruction>& code) {
        program.code = code;
        vm->execute(program);
    }
    // Hands over the captured error text and empties it, so a second check in the same test sees
    // only what was reported since the first.
    std::string errors() { return capture.takeErr(); }
    // Raising slotTop past the slot matters: windows start at slotTop, so a global left above it
    // would be overwritten by the first call. Slot 0 gives slotTop 1, and the first window then
    // begins at 1.
    void setGlobal(int32_t slot, int64_t value) {
        vm->slots[slot] = Value::integer(value);
        if (vm->slotTop <= slot) vm->slotTop = slot + 1;
    }
    // Looks at the integer field alone, whatever the type. Tests that expect a marker check the
    // undefined flag separately.
    std::vector<int64_t> stackInts() const {
        std::vector<int64_t> out;
        for (const Value& v : vm->stack) out.push_back(v.intValue);
        return out;
    }

    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    StreamCapture capture; // last, so it is in place only while the test runs
};

TEST_F(CallsTest, ArgumentsArriveWholeInTheirParameterSlots) {
    // The window begins at the current slotTop, 5, so parameter offsets 2, 3 and 4 become slots 7,
    // 8 and 9.
    vm->slotTop = 5;
    vm->slots[1] = Value::integer(9);
    vm->slots[1].isConst = true;
    // Two alias copies come first, so the parameters sit at offsets 2, 3, 4.
    functions["f_3"] = entry(5, {2, 3, 4}, 5);
    run({op(Op::PUSH_INT, 7), op(Op::LOAD, 1), op(Op::PUSH_STRING, text("x")),
         op(Op::CALL, call("f_3"), 1), op(Op::HALT), /*f:*/ op(Op::HALT)});

    ASSERT_EQ(vm->frames.size(), 1u);
    const CallFrame& frame = vm->frames.back();
    // CALL is the instruction at index 3, so the call returns to index 4; the body is the HALT at
    // index 5.
    EXPECT_EQ(frame.returnAddress, 4);
    EXPECT_EQ(frame.baseSlot, 5);
    EXPECT_EQ(frame.savedSlotTop, 5);
    EXPECT_FALSE(frame.savedContext) << "a plain call saves no context";
    EXPECT_EQ(vm->slots[7].intValue, 7);
    EXPECT_TRUE(vm->slots[7].initialized);
    EXPECT_EQ(vm->slots[8].intValue, 9);
    EXPECT_TRUE(vm->slots[8].isConst) << "an argument is copied whole, constant flag included";
    EXPECT_EQ(vm->slots[9].type, ValueType::String);
    EXPECT_EQ(vm->slots[9].strValue.str(), "x");
    // Base 5, plus 5 locals, plus a reserve of 10 slots gives 20.
    EXPECT_EQ(vm->slotTop, 5 + 5 + 10);
    EXPECT_TRUE(vm->stack.empty());
    EXPECT_EQ(errors(), "");
}

TEST_F(CallsTest, NestedWindowsSit64SlotsApartUnlessSlotTopIsHigher) {
    // The nested base is the larger of the caller's base plus 64 and the current slotTop. With 40
    // locals slotTop is 3 + 40 + 10 = 53, so 67 wins; with 60 locals it is 73, and starting at 67
    // would overlap the caller's locals.
    struct Case { int32_t outerLocals; int32_t nestedBase; };
    // slotTop inside the outer call is 3 + locals + 10: above 3 + 64 only for 60 locals.
    const Case cases[] = {{0, 67}, {40, 67}, {60, 73}};
    for (const Case& c : cases) {
        // Each run halts two calls deep and leaves both frames behind, so every case needs a new
        // machine.
        vm = std::make_unique<MerokVM>();
        vm->slotTop = 3;
        functions.clear();
        functions["f_0"] = entry(2, {}, c.outerLocals);
        functions["g_0"] = entry(4, {}, 0);
        run({op(Op::CALL, call("f_0")), op(Op::HALT), /*f:*/ op(Op::CALL, call("g_0")),
             op(Op::HALT), /*g:*/ op(Op::HALT)});
        ASSERT_EQ(vm->frames.size(), 2u) << c.outerLocals;
        EXPECT_EQ(vm->frames[0].baseSlot, 3);
        EXPECT_EQ(vm->frames[1].baseSlot, c.nestedBase) << c.outerLocals;
        // The saved value is the caller's real slotTop, not the base picked for the nested call; a
        // return can then give back the gap between the two as well.
        EXPECT_EQ(vm->frames[1].savedSlotTop, 3 + c.outerLocals + 10);
    }
}

TEST_F(CallsTest, ReturnGivesBackTheWindowAndLeavesItsValue) {
    // The argument lands in slot 4, the body loads it as local 0 and RETURN leaves that 41 on the
    // stack. Afterwards slotTop must be back at 4, or repeated calls would use up the slots.
    vm->slotTop = 4;
    functions["id_1"] = entry(3, {0}, 1);
    run({op(Op::PUSH_INT, 41), op(Op::CALL, call("id_1")), op(Op::HALT),
         /*id:*/ local(Op::LOAD, 0), op(Op::RETURN)});
    EXPECT_EQ(stackInts(), std::vector<int64_t>{41});
    EXPECT_TRUE(vm->frames.empty());
    EXPECT_EQ(vm->slotTop, 4);
}

TEST_F(CallsTest, ReturnsOutsideAnyCallOnlyKeepTheValue) {
    // With no frame to leave, both returns simply let the run go on to the next instruction, which
    // is why the 6 is still pushed.
    run({op(Op::PUSH_INT, 5), op(Op::RETURN), op(Op::RETURN_VOID), op(Op::PUSH_INT, 6), op(Op::HALT)});
    EXPECT_EQ(stackInts(), (std::vector<int64_t>{5, 6}));
}

TEST_F(CallsTest, ContextNameAfterReturnDependsOnHowTheCallEnds) {
    struct Case { const char* what; bool method; Op end; const char* after; };
    // RETURN does not touch the context name, so a method's object name remains after it.
    // RETURN_VOID puts back the saved name, and since a plain function call saved none, the name
    // becomes empty.
    const Case cases[] = {
        {"function, RETURN", false, Op::RETURN, "outer"},
        {"function, RETURN_VOID", false, Op::RETURN_VOID, ""},
        {"method, RETURN", true, Op::RETURN, "car2"},
        {"method, RETURN_VOID", true, Op::RETURN_VOID, "outer"},
    };
    for (const Case& c : cases) {
        vm = std::make_unique<MerokVM>();
        vm->contextName = "outer";
        functions.clear();
        functions["f_0"] = entry(2, {}, 0);
        functions["car:n:go"] = entry(2, {}, 0);
        // Both kinds of call enter the same body at index 2, so the cases differ only in the call
        // and in the closing instruction.
        Instruction first = c.method ? op(Op::METHOD_CALL, pairOf("car2:go", ':')) : op(Op::CALL, call("f_0"));
        run({first, op(Op::HALT), /*body:*/ op(Op::PUSH_INT, 1), op(c.end)});
        EXPECT_EQ(vm->contextName, c.after) << c.what;
        EXPECT_TRUE(vm->frames.empty()) << c.what;
    }
}

TEST_F(CallsTest, MethodOfAnObjectNamedWithDigitsIsItsTypesMethod) {
    vm->slotTop = 2;
    vm->contextName = "outer";
    // The digits at the end of the object name are dropped to find the method: car2 with speak
    // leads to car:n:speak. The context keeps the full name car2, so the body still knows which
    // object it runs for.
    functions["car:n:speak"] = entry(3, {0}, 4);
    run({op(Op::PUSH_INT, 5), op(Op::METHOD_CALL, pairOf("car2:speak", ':')), op(Op::HALT), /*speak:*/ op(Op::HALT)});
    EXPECT_EQ(vm->contextName, "car2");
    ASSERT_EQ(vm->frames.size(), 1u);
    ASSERT_TRUE(vm->frames[0].savedContext);
    EXPECT_EQ(vm->savedContexts, std::vector<std::string>{"outer"});
    EXPECT_EQ(vm->frames[0].returnAddress, 2);
    EXPECT_EQ(vm->slots[2].intValue, 5);
    EXPECT_EQ(vm->slotTop, 2 + 4 + 10) << "a method reserves its locals like a function";
}

TEST_F(CallsTest, IndexedMethodRunsWithTheElementAsContext) {
    functions["cars:n:speak"] = entry(4, {0}, 1);
    // The element index is on top of the stack with the arguments below it. The 3 is taken first
    // and forms the context name cars3; the 8 then becomes the parameter.
    run({op(Op::PUSH_INT, 8), op(Op::PUSH_INT, 3), op(Op::METHOD_CALL_INDEXED, pairOf("cars|speak", '|')),
         op(Op::HALT), /*speak:*/ op(Op::HALT)});
    EXPECT_EQ(vm->contextName, "cars3");
    ASSERT_EQ(vm->frames.size(), 1u);
    EXPECT_EQ(vm->slots[vm->frames[0].baseSlot].intValue, 8);
}

TEST_F(CallsTest, MissingMethodsAreReportedAndTakeNoArguments) {
    vm->inTry = true; // the plain method report is printed even inside a guarded block
    // The 3 is the instruction's line, yet this report carries no line. The pushed 5 stays because
    // a method that is not found has no parameter count to pop by.
    run({op(Op::PUSH_INT, 5), op(Op::METHOD_CALL, pairOf("dog7:fly", ':'), 3), op(Op::HALT)});
    EXPECT_EQ(errors(), ESC + "[31m[MEROK-RUN-ERR]" + ESC + "[0m :: Method 'dog:n:fly' not found.\n");
    EXPECT_EQ(stackInts(), std::vector<int64_t>{5});

    vm->inTry = false;
    // The index 2 is taken before the lookup fails, the argument 5 is not. The earlier run also
    // left a 5, so the single 5 expected below shows that each run starts with an empty stack.
    run({op(Op::PUSH_INT, 5), op(Op::PUSH_INT, 2), op(Op::METHOD_CALL_INDEXED, pairOf("dogs|fly", '|')), op(Op::HALT)});
    EXPECT_EQ(errors(), invalidOperation(0, " Method 'dogs:n:fly' not found"));
    EXPECT_EQ(stackInts(), std::vector<int64_t>{5});
    EXPECT_TRUE(vm->frames.empty());
}

TEST_F(CallsTest, UnresolvedCallsDropTheirArgumentsAndLeaveAMarker) {
    struct Case { const char* what; std::vector<std::string> known; const char* call; std::string error; };
    const Case cases[] = {
        // The first entry of the name in table order gives the expected count.
        {"other arity", {"f_1", "f_3"}, "f_2", invalidOperation(0, "'f' expects 1 args, got 2")},
        {"attached only", {"m.sq_2"}, "sq_2",
         runReport(0, "ALIAS_REQUIRED", "'sq' \u2014 use 'm.sq()'",
                   "Function is attached with alias \u2014 use alias.function()")},
        {"no such power", {"g_2"}, "nope_2", runReport(7, "Function Error", "nope", "Function not found")},
    };
    for (const Case& c : cases) {
        vm = std::make_unique<MerokVM>();
        functions.clear();
        // Address 5 is the extra HALT. If a call were resolved by mistake, the run would stop
        // there with a frame left over and the check for empty frames would fail.
        for (const std::string& key : c.known) functions[key] = entry(5, {0}, 1);
        run({op(Op::PUSH_INT, 100), op(Op::PUSH_INT, 1), op(Op::PUSH_INT, 2),
             op(Op::CALL, call(c.call), 7), op(Op::HALT), op(Op::HALT)});
        EXPECT_EQ(errors(), c.error) << c.what;
        ASSERT_EQ(vm->stack.size(), 2u) << c.what;
        EXPECT_EQ(vm->stack[0].intValue, 100) << c.what;
        EXPECT_TRUE(vm->stack[1].undefined) << c.what;
        EXPECT_TRUE(vm->frames.empty()) << c.what;
    }
}

TEST_F(CallsTest, CallFallsBackToARegisteredPowerWhichOwnsTheStack) {
    PowerRegistry powers(vm->reporter);
    powers.registerFunction("calls_test_double_1", doublePower);
    installPowers(*vm, powers);
    // The machine leaves the 21 for the power to pop and adds no marker afterwards, so 42 is the
    // only value left. The call's line is kept in powerCallLine.
    run({op(Op::PUSH_INT, 21), op(Op::CALL, call("calls_test_double_1"), 6), op(Op::HALT)});
    EXPECT_EQ(errors(), "");
    ASSERT_EQ(vm->stack.size(), 1u);
    EXPECT_EQ(vm->stack[0].intValue, 42);
    EXPECT_FALSE(vm->stack[0].undefined);
    EXPECT_EQ(vm->powerCallLine, 6);
}

// A function that calls itself forever: each level counts itself in slot 0.
TEST_F(CallsTest, EndlessRecursionStopsAtTheMemoryLimitAndTheMachineStaysUsable) {
    // The counter sits in slot 0 and puts slotTop at 1, so the first window begins just above it.
    setGlobal(0, 0);
    functions["r_0"] = entry(3, {}, 0);
    run({op(Op::CALL, call("r_0"), 1), op(Op::PUSH_INT, 9), op(Op::HALT),
         /*r:*/ op(Op::INC_SLOT, 0), op(Op::CALL, call("r_0"), 2), op(Op::RETURN_VOID)});
    EXPECT_EQ(errors(), invalidOperation(2, "Stack overflow : memory limit exceeded"));
    // Windows begin at 1, 65, ..., 19905; the next would begin at 19969.
    EXPECT_EQ(vm->slots[0].intValue, 312);
    // The stop removes all frames and goes back to the slotTop saved by the outermost call. The 9
    // after the first call is not pushed: the run is over, not merely the call.
    EXPECT_TRUE(vm->frames.empty());
    EXPECT_EQ(vm->slotTop, 1);
    EXPECT_TRUE(vm->stack.empty()) << "the run ends at the failing call";

    // A normal call on the same machine shows that nothing of the stopped run is left: its
    // argument arrives, its result returns and slotTop is 1 again.
    functions["id_1"] = entry(3, {0}, 1);
    run({op(Op::PUSH_INT, 5), op(Op::CALL, call("id_1")), op(Op::HALT), local(Op::LOAD, 0), op(Op::RETURN)});
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(stackInts(), std::vector<int64_t>{5});
    EXPECT_EQ(vm->slotTop, 1);
}

TEST_F(CallsTest, AStopInsideAGuardedBlockIsPrintedAndLeavesTheBlock) {
    // An overflow is not handed to the guarded block: it is printed at once, and the flags for the
    // block and for a waiting error are both clear afterwards.
    vm->inTry = true;
    functions["r_0"] = entry(2, {}, 0);
    run({op(Op::CALL, call("r_0"), 1), op(Op::HALT), /*r:*/ op(Op::CALL, call("r_0"), 2)});
    EXPECT_EQ(errors(), invalidOperation(2, "Stack overflow : memory limit exceeded"));
    EXPECT_FALSE(vm->inTry);
    EXPECT_FALSE(vm->errorPending);
    EXPECT_TRUE(vm->frames.empty());
}

TEST_F(CallsTest, EveryCallKindRefusesTheFrameAfter5001) {
    struct Case { const char* what; std::vector<Instruction> call; };
    const Case cases[] = {
        {"CALL", {op(Op::CALL, call("f_0"), 4)}},
        {"METHOD_CALL", {op(Op::METHOD_CALL, pairOf("car:go", ':'), 4)}},
        {"METHOD_CALL_INDEXED", {op(Op::PUSH_INT, 2), op(Op::METHOD_CALL_INDEXED, pairOf("car|go", '|'), 4)}},
    };
    for (const Case& c : cases) {
        vm = std::make_unique<MerokVM>();
        functions["f_0"] = entry(0, {}, 0);
        functions["car:n:go"] = entry(0, {}, 0);
        // The frames are filled in by hand because real recursion would meet the slot limit first.
        // Only the oldest frame holds a slotTop of 3, the others 50, so ending at 3 proves that
        // the outermost frame's value is the one restored.
        for (int i = 0; i < MAX_FRAMES; ++i) vm->frames.push_back(CallFrame{0, 0, i == 0 ? 3 : 50});
        vm->slotTop = 50;
        // This local list hides the fixture's program of the same name; run copies it into that
        // program's code.
        std::vector<Instruction> program = {op(Op::PUSH_INT, 1)};
        program.insert(program.end(), c.call.begin(), c.call.end());
        program.push_back(op(Op::PUSH_INT, 2));
        program.push_back(op(Op::HALT));
        run(program);
        EXPECT_EQ(errors(), invalidOperation(4, "Stack overflow : infinite recursion detected")) << c.what;
        EXPECT_TRUE(vm->frames.empty()) << c.what;
        EXPECT_EQ(vm->slotTop, 3) << c.what;
        // The 2 pushed after the call is missing because the run ended, and the indexed call has
        // already taken its own index.
        EXPECT_EQ(stackInts(), std::vector<int64_t>{1}) << c.what;
    }
}

TEST_F(CallsTest, MethodRecursionStopsAtTheMemoryLimitToo) {
    setGlobal(0, 0);
    // Two locals do not change the spacing: base + 2 + 10 stays below base + 64. The windows
    // therefore begin at 1, 65, ..., 19905 as for functions, and the counter reaches the same 312.
    functions["car:n:go"] = entry(3, {}, 2);
    run({op(Op::METHOD_CALL, pairOf("car1:go", ':'), 1), op(Op::PUSH_INT, 9), op(Op::HALT),
         /*go:*/ op(Op::INC_SLOT, 0), op(Op::METHOD_CALL, pairOf("car1:go", ':'), 3), op(Op::RETURN_VOID)});
    EXPECT_EQ(errors(), invalidOperation(3, "Stack overflow : memory limit exceeded"));
    EXPECT_EQ(vm->slots[0].intValue, 312);
    EXPECT_TRUE(vm->frames.empty());
    EXPECT_EQ(vm->slotTop, 1);
}

TEST_F(CallsTest, AParameterSlotPastTheLastSlotIsNeverWritten) {
    struct Case { const char* what; Op code; const char* call; };
    const Case cases[] = {{"CALL", Op::CALL, "big_1"}, {"METHOD_CALL", Op::METHOD_CALL, "big:go"}};
    for (const Case& c : cases) {
        vm = std::make_unique<MerokVM>();
        // The 64 slots of the window still fit, since 19930 + 64 is 19994, but parameter offset 70
        // would be slot 20000, one past the last. The call is refused before the argument is
        // written.
        vm->slotTop = 19930;
        functions["big_1"] = entry(3, {70}, 71);
        functions["big:n:go"] = entry(3, {70}, 71);
        run({op(Op::PUSH_INT, 1), op(c.code, c.code == Op::CALL ? call(c.call) : pairOf(c.call, ':'), 2), op(Op::HALT), op(Op::HALT)});
        EXPECT_EQ(errors(), invalidOperation(2, "Stack overflow : memory limit exceeded")) << c.what;
        EXPECT_TRUE(vm->frames.empty()) << c.what;
        EXPECT_EQ(vm->slotTop, 19930) << c.what;
    }
}

TEST_F(CallsTest, ModifierHooksRunOnlyThePartsThatExist) {
    struct Case { const char* hook; int64_t runs; };
    // A hook names a modifier and one of its parts. An unknown modifier and a part whose address
    // is -1 are both passed over without a report: half has no part before, only one after.
    const Case cases[] = {
        {"ghost_before", 0}, {"half_before", 0}, {"half_after", 1}, {"full_before", 1}, {"full_after", 1},
    };
    for (const Case& c : cases) {
        vm = std::make_unique<MerokVM>();
        setGlobal(0, 0);
        vm->contextName = "ctx";
        program.modifiers["half"] = ModifierEntry{-1, 2};
        program.modifiers["full"] = ModifierEntry{2, 2};
        run({hook(c.hook), op(Op::HALT), /*part:*/ op(Op::INC_SLOT, 0),
             op(Op::RETURN_VOID)});
        EXPECT_EQ(vm->slots[0].intValue, c.runs) << c.hook;
        EXPECT_TRUE(vm->frames.empty()) << c.hook;
        EXPECT_EQ(vm->slotTop, 1) << c.hook;
        // The hook saved the name when it entered the part, and RETURN_VOID put it back, unlike
        // after a plain call.
        EXPECT_EQ(vm->contextName, "ctx") << c.hook;
        EXPECT_EQ(errors(), "") << c.hook;
    }
}

TEST_F(CallsTest, ModifierPartRunsInAFullWindow) {
    vm->slotTop = 7;
    vm->contextName = "ctx";
    program.modifiers["m"] = ModifierEntry{2, -1};
    run({hook("m_before"), op(Op::HALT), /*before:*/ op(Op::HALT)});
    ASSERT_EQ(vm->frames.size(), 1u);
    EXPECT_EQ(vm->frames[0].baseSlot, 7);
    EXPECT_EQ(vm->frames[0].returnAddress, 1);
    ASSERT_TRUE(vm->frames[0].savedContext);
    EXPECT_EQ(vm->savedContexts, std::vector<std::string>{"ctx"});
    // A part has no count of locals to go by, so the whole window of 64 slots is reserved instead
    // of locals plus 10.
    EXPECT_EQ(vm->slotTop, 7 + 64);
}

TEST_F(CallsTest, ModifierOverflowStopsAndRemovesTheFrames) {
    vm->slotTop = 2;
    // The part's first instruction at index 3 is its own hook, so it enters itself until no window
    // is left. The 9 is not pushed, as the run ends at the failing hook.
    program.modifiers["loop"] = ModifierEntry{3, -1};
    run({hook("loop_before"), op(Op::PUSH_INT, 9), op(Op::HALT),
         /*before:*/ hook("loop_before"), op(Op::RETURN_VOID)});
    EXPECT_EQ(errors(), invalidOperation(0, "Stack overflow in modifier"));
    EXPECT_TRUE(vm->frames.empty());
    EXPECT_EQ(vm->slotTop, 2);
    EXPECT_TRUE(vm->stack.empty());
}

// mk binds a new name inside its call; g's locals must not land on that slot.
TEST_F(CallsTest, SlotsBoundInsideACallOutliveIt) {
    // mk runs with base 0 and slotTop 10, so the new name gets slot 10 and slotTop becomes 11. Had
    // the return set slotTop back to 0, g would begin at 0 and its local 10 would overwrite the 77
    // with 5; as it is, that local is slot 21.
    functions["mk_0"] = entry(4, {}, 0);
    functions["g_0"] = entry(7, {}, 11);
    Instruction storeLocal10 = local(Op::STORE, 10);
    run({op(Op::CALL, call("mk_0")), op(Op::CALL, call("g_0")), op(Op::HALT), op(Op::HALT),
         /*mk:*/ op(Op::PUSH_INT, 77), op(Op::DEFINE_NAMED, text("kept")), op(Op::RETURN_VOID),
         /*g:*/ op(Op::PUSH_INT, 5), storeLocal10, op(Op::RETURN_VOID)});
    ASSERT_EQ(vm->nameToSlot.count("kept"), 1u);
    int32_t kept = vm->nameToSlot["kept"];
    EXPECT_EQ(kept, 10);
    EXPECT_EQ(vm->slots[kept].intValue, 77);
    EXPECT_EQ(vm->slotTop, kept + 1) << "a return keeps the bound slot reserved";
    EXPECT_TRUE(vm->frames.empty());
}

} // namespace
