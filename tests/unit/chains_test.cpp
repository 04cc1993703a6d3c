// Chains on a bare machine: storage and naming, printing, the built-ins, the
// chain opcodes and queries, driven without the parser.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builtins/builtfun.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

std::string chainNotFound(const std::string& name) {
    return runReport(0, "Chain Error", name, "Chain variable not found");
}

// Type and payload, so a failing comparison says what the value was.
std::string describe(const Value& v) {
    // Tested before the type, because a marker also has a type and would otherwise be described as
    // an ordinary value.
    if (v.undefined) return "marker";
    switch (v.type) {
    case ValueType::Integer: return "Integer " + std::to_string(v.intValue);
    case ValueType::String: return "String " + v.strValue.str();
    // std::to_string writes six decimals, hence expected texts such as Float 3.500000.
    case ValueType::Float: return "Float " + std::to_string(v.floatValue);
    case ValueType::Boolean: return "Boolean " + std::to_string(v.logicValue);
    case ValueType::Pointer: return "Pointer " + v.strValue.str();
    case ValueType::File: return "File " + std::to_string(v.intValue);
    }
    return "?";
}

// The tests call the machine's handlers directly instead of running a whole program, so each one
// pushes the operands itself and checks the stack afterwards. Every test gets a new machine from
// SetUp.
class ChainsTest : public ::testing::Test, public HandProgram {
protected:
    void SetUp() override {
        vm = std::make_unique<MerokVM>();
        // An instruction's operand is an index into the program's tables. As execute is not called
        // here, the machine has to be given the program before a handler can look up a name.
        vm->program = &program;
    }

    // The operand written as one text: a pair as "first|second", a list as
    // "name|item,item" (an empty last item is no item; without a bar the
    // whole text is both the name and the list).
    Instruction op(Op code, const std::string& operandText, int32_t line = 0) {
        // The opcode decides how the text is split and which table it goes into, so one helper
        // serves the chain opcodes. Being a member, it hides other functions named op, and
        // instructions with a number as operand are built directly.
        switch (operandKinds(code).operand) {
        case OperandKind::Pair: return Instruction(code, pairOf(operandText, '|'), line);
        case OperandKind::List: return Instruction(code, definition(operandText), line);
        default: return Instruction(code, text(operandText), line);
        }
    }
    int32_t definition(const std::string& textForm) {
        const std::size_t bar = textForm.find('|');
        // Without a bar find returns npos and substr(0, npos) is the whole text, so "s" becomes
        // both name and list. With "q|a,b" the name is q and the list "a,b".
        return listOf(textForm.substr(0, bar), bar == std::string::npos ? textForm : textForm.substr(bar + 1));
    }
    // at throws for an unknown chain, so a wrong name fails the test instead of creating an empty
    // entry.
    const ChainInfo& chain(const std::string& name) { return vm->chains.at(name); }
    int32_t slotOf(const std::string& name) {
        // find is used because operator[] would bind the name while merely asking for it, and
        // later checks for unbound names would be wrong. The result -1 means unbound.
        auto it = vm->nameToSlot.find(name);
        return it == vm->nameToSlot.end() ? -1 : it->second;
    }
    Value popped() {
        EXPECT_FALSE(vm->stack.empty());
        return vm->pop();
    }
    std::string printed(const std::string& name) {
        // The capture lasts for this one print, and any error text during it fails the test.
        StreamCapture c;
        vm->chainPrint(name);
        EXPECT_EQ(visible(c.err()), "");
        return c.out();
    }
    // Runs a built-in opcode on the chain and returns what it pushed.
    std::string builtin(Op code, const std::string& name, std::vector<Value> pushed = {}) {
        for (Value& v : pushed) vm->push(v);
        // The height below the arguments. A built-in that takes its arguments and pushes nothing
        // ends exactly here; one argument on an empty stack gives 1 - 1 = 0, and a result raises
        // the height to 1 again.
        const std::size_t before = vm->stack.size() - pushed.size();
        runChainBuiltin(*vm, op(code, name));
        if (vm->stack.size() == before) return "nothing";
        return describe(popped());
    }

    std::unique_ptr<MerokVM> vm;
};

// ---- Storage and naming

TEST_F(ChainsTest, PlainElementsAreNamedFromThePrefixInConsecutiveSlots) {
    // A slotTop other than 0 shows that the first element goes to the next free slot: 7, 8 and 9
    // for c1, c2 and c3.
    vm->slotTop = 7;
    vm->chainStore("c", {I(1), S("a"), F(2.5)}, {});
    const ChainInfo& c = chain("c");
    EXPECT_EQ(c.firstSlot, 7);
    EXPECT_EQ(c.length, 3);
    EXPECT_EQ(c.elementSlots, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(slotOf("c1"), 7);
    EXPECT_EQ(slotOf("c3"), 9);
    EXPECT_EQ(vm->slotNames[8], "c2");
    EXPECT_TRUE(vm->slots[8].initialized);
    EXPECT_EQ(vm->slotTop, 10);

    vm->chainStore("c", {I(4)}, {}); // extending continues the numbering
    EXPECT_EQ(slotOf("c4"), 10);
    EXPECT_EQ(chain("c").length, 4);

    // The table keeps the full name data:x, while the elements are named from the part before the
    // colon. Slots 7 to 10 are taken, so data1 is in slot 11 and data2 in 12.
    vm->chainStore("data:x", {I(5), I(6)}, {}); // own table entry, elements under the prefix
    EXPECT_EQ(chain("data:x").length, 2);
    EXPECT_EQ(slotOf("data2"), 12);
    EXPECT_EQ(vm->chains.count("data"), 0u);
}

TEST_F(ChainsTest, StoringCopiesEveryFieldAndSetsInitialized) {
    Value v = B(2);
    // Both flags are set against their usual state: initialized must be turned on by storing,
    // while isConst has to arrive as it was.
    v.initialized = false;
    v.isConst = true;
    v.intValue = 42; // an inactive payload travels with the value
    vm->chainStore("c", {v}, {});
    const Value& stored = vm->slots[slotOf("c1")];
    EXPECT_TRUE(stored.initialized);
    EXPECT_TRUE(stored.isConst);
    EXPECT_EQ(stored.intValue, 42);
    EXPECT_EQ(stored.logicValue, 2);
}

TEST_F(ChainsTest, RecordRowsAreBoundByRowAndKeyAndDropAnIncompleteRow) {
    // Two keys make rows of two, so five values give two rows and the fifth is dropped without
    // using a slot. For a record chain length counts rows, and the list of element slots stays
    // empty.
    vm->chainStore("r", {I(1), I(2), I(3), I(4), I(5)}, {"a", "b"});
    const ChainInfo& r = chain("r");
    EXPECT_TRUE(r.elementSlots.empty());
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(vm->slotTop, 4);
    EXPECT_EQ(slotOf("r1:a"), 0);
    EXPECT_EQ(slotOf("r1:b"), 1);
    EXPECT_EQ(slotOf("r2:b"), 3);
    EXPECT_EQ(vm->slots[3].intValue, 4);

    // Two rows exist, so the new one is number 3 and its key makes the name r3:z. The names of
    // older rows stay bound although the chain now lists only the key z.
    vm->chainStore("r", {I(7)}, {"z"}); // rows continue from 3; the key list is replaced
    EXPECT_EQ(slotOf("r3:z"), 4);
    EXPECT_EQ(chain("r").rows, 3);
    EXPECT_EQ(chain("r").fields, (std::vector<std::string>{"z"}));
}

TEST_F(ChainsTest, StoringNoValuesCreatesButNeverChanges) {
    vm->slotTop = 3;
    // An empty store still makes the table entry, with its keys and the next free slot as the
    // first one. Once the entry exists, an empty store changes nothing, not even the keys.
    vm->chainStore("e", {}, {"k"});
    EXPECT_EQ(chain("e").fields, (std::vector<std::string>{"k"}));
    EXPECT_EQ(chain("e").firstSlot, 3);
    vm->chainStore("e", {}, {"other"});
    EXPECT_EQ(chain("e").fields, (std::vector<std::string>{"k"}));
    EXPECT_EQ(chain("e").length, 0);
    EXPECT_EQ(vm->slotTop, 3);
}

TEST_F(ChainsTest, SlotLimitStopsStoringAndIsReportedOncePerRun) {
    const std::string message = invalidOperation(0, "Memory limit exceeded (20000 variables/chain elements max)");
    // Only slot 19999 is left, so the first value is stored, the second meets the limit and the
    // third is not tried. Slots already filled are kept.
    vm->slotTop = 19999;
    {
        StreamCapture c;
        vm->chainStore("c", {I(1), I(2), I(3)}, {});
        EXPECT_EQ(visible(c.err()), visible(message));
    }
    EXPECT_EQ(chain("c").length, 1);
    EXPECT_EQ(slotOf("c1"), 19999);
    EXPECT_EQ(vm->slotTop, 20000);
    EXPECT_TRUE(vm->memoryLimitReported);
    {
        // The flag set by the first report keeps this failure silent; otherwise a loop that stores
        // would print the same message each time round.
        StreamCapture c;
        vm->chainStore("c", {I(4)}, {});
        EXPECT_EQ(c.err(), "");
    }
    EXPECT_EQ(chain("c").length, 1);
}

TEST_F(ChainsTest, ARecordRowIsStoredWholeOrNotAtAll) {
    // One slot is free but the row needs two. Storing only the first would leave r1:a bound
    // without r1:b, so no part of the row is stored, although the chain and its keys are entered.
    vm->slotTop = 19999;
    StreamCapture c;
    vm->chainStore("r", {I(1), I(2)}, {"a", "b"});
    EXPECT_EQ(chain("r").length, 0);
    EXPECT_EQ(chain("r").fields, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(slotOf("r1:a"), -1);
    EXPECT_EQ(vm->slotTop, 19999);
    EXPECT_NE(c.err(), "");
}

// ---- Printing

TEST_F(ChainsTest, PrintWritesElementsInOrderOnOneGreenLine) {
    Value ptr;
    ptr.type = ValueType::Pointer;
    ptr.strValue = "0x1";
    vm->chainStore("c", {I(1), S("a"), F(2.50), B(1), B(2), B(0), F(3.0), ptr, I(-4)}, {});
    // Floats lose their trailing zeros, so 2.50 prints as 2.5 and 3.0 as 3. A pointer prints as
    // empty text but keeps its separators, hence the two spaces before -4.
    EXPECT_EQ(visible(printed("c")), visible(green("1 a 2.5 TRUE MAYBE FALSE 3  -4")));
    vm->chainStore("empty", {}, {});
    EXPECT_EQ(visible(printed("empty")), visible(green("")));
    vm->chainStore("r", {I(1)}, {"a"});
    EXPECT_EQ(visible(printed("r")), visible(green(""))); // rows are not in the order list
}

TEST_F(ChainsTest, PrintingAnUnknownChainReportsAndPrintsNothing) {
    StreamCapture c;
    vm->chainPrint("ghost");
    EXPECT_EQ(c.out(), "");
    EXPECT_EQ(visible(c.err()), visible(invalidOperation(0, " Chain 'ghost' not found")));
}

// ---- Built-ins

TEST_F(ChainsTest, BuiltinResultsHaveTheirTypes) {
    struct Case {
        std::vector<Value> elements;
        Op code;
        // Filled only for built-ins that take a value from the stack, such as the one to search
        // for or the separator.
        std::vector<Value> argument;
        std::string expected;
    };
    // A sum turns into a Float only when a Float is present, skips text and stops at the largest
    // integer. For the largest and smallest, the first of two equal numbers stays: 9 before 9.0
    // remains an Integer. NAN in first place also stays, since no comparison with it is true. A
    // search needs equal types, so Integer 2 is not found in a chain holding 2.0. Joining writes
    // Floats with six decimals and a Boolean as empty text, and a separator that is not text is
    // replaced by a comma.
    const Case cases[] = {
        {{I(1), I(2), I(3)}, Op::CHAIN_SUM, {}, "Integer 6"},
        {{I(1), F(2.5)}, Op::CHAIN_SUM, {}, "Float 3.500000"},
        {{I(1), S("x"), I(2)}, Op::CHAIN_SUM, {}, "Integer 3"},
        {{I(INT64_MAX), I(INT64_MAX)}, Op::CHAIN_SUM, {}, "Integer " + std::to_string(INT64_MAX)},
        {{I(1), I(2)}, Op::CHAIN_AVG, {}, "Float 1.500000"},
        {{I(2), I(2)}, Op::CHAIN_AVG, {}, "Float 2.000000"},
        {{I(3), I(9), F(9.0)}, Op::CHAIN_MAX, {}, "Integer 9"},
        {{I(3), F(4.5)}, Op::CHAIN_MAX, {}, "Float 4.500000"},
        {{F(7.0), I(7)}, Op::CHAIN_MIN, {}, "Float 7.000000"},
        {{I(5), I(-2), S("s")}, Op::CHAIN_MIN, {}, "Integer -2"},
        {{F(NAN), I(1)}, Op::CHAIN_MAX, {}, "Float nan"},
        {{I(1), I(2), I(3)}, Op::CHAIN_LEN, {}, "Integer 3"},
        {{F(2.0)}, Op::CHAIN_CONTAINS, {I(2)}, "Boolean 0"},
        {{F(2.0)}, Op::CHAIN_CONTAINS, {F(2.0)}, "Boolean 1"},
        {{F(-0.0)}, Op::CHAIN_CONTAINS, {F(0.0)}, "Boolean 1"},
        {{F(NAN)}, Op::CHAIN_CONTAINS, {F(NAN)}, "Boolean 0"},
        {{B(1)}, Op::CHAIN_CONTAINS, {B(1)}, "Boolean 0"},
        {{}, Op::CHAIN_CONTAINS, {I(1)}, "Boolean 0"},
        {{S("a"), S("b"), S("b")}, Op::CHAIN_INDEX_OF, {S("b")}, "Integer 2"},
        {{I(1), S("1")}, Op::CHAIN_INDEX_OF, {S("1")}, "Integer 2"},
        {{I(1)}, Op::CHAIN_INDEX_OF, {I(5)}, "Integer -1"},
        {{I(1), F(2.5), S("x")}, Op::CHAIN_JOIN, {S("-")}, "String 1-2.500000-x"},
        {{I(1), B(1), I(2)}, Op::CHAIN_JOIN, {I(7)}, "String 1,,2"},
        {{}, Op::CHAIN_JOIN, {S("-")}, "String "},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own chain, so no elements are left from the one before. The colon
        // makes the chain's full name differ from the prefix of its elements, and a built-in has
        // to find the chain by the full name.
        const std::string name = "t" + std::to_string(++n) + ":x";
        vm->chainStore(name, c.elements, {});
        EXPECT_EQ(builtin(c.code, name, c.argument), c.expected) << "case " << n << " " << opcodeName(int(c.code));
        EXPECT_TRUE(vm->stack.empty()) << "case " << n;
    }
}

TEST_F(ChainsTest, EmptyAndUnknownChainsReport) {
    vm->chainStore("e", {}, {});
    struct Case {
        Op code;
        std::string name;
        std::string result;
        std::string report;
    };
    // A built-in that returns a value pushes a marker after its report, so the stack keeps its
    // expected height. Sort, unique, reverse and merge push nothing in any case. The length of an
    // unknown chain is plain 0 without a report. Merge looks up its first name first: with both
    // unknown, only gone is reported.
    const Case cases[] = {
        {Op::CHAIN_SUM, "e", "marker", invalidOperation(0, "sum() on empty chain 'e'")},
        {Op::CHAIN_AVG, "e", "marker", invalidOperation(0, "avg() on empty chain 'e'")},
        {Op::CHAIN_MAX, "e", "marker", invalidOperation(0, "cmax() on empty chain 'e'")},
        {Op::CHAIN_MIN, "e", "marker", invalidOperation(0, "cmin() on empty chain 'e'")},
        {Op::CHAIN_LEN, "nowhere", "Integer 0", ""},
        {Op::CHAIN_SUM, "nowhere", "marker", chainNotFound("nowhere")},
        {Op::CHAIN_SORT, "nowhere", "nothing", chainNotFound("nowhere")},
        {Op::CHAIN_UNIQUE, "nowhere", "nothing", chainNotFound("nowhere")},
        {Op::CHAIN_REVERSE, "nowhere", "nothing", chainNotFound("nowhere")},
        {Op::CHAIN_MERGE, "e|nowhere", "nothing", chainNotFound("nowhere")},
        {Op::CHAIN_MERGE, "gone|nowhere", "nothing", chainNotFound("gone")},
    };
    for (const Case& c : cases) {
        StreamCapture cap;
        const std::string result = builtin(c.code, c.name);
        EXPECT_EQ(result, c.result) << opcodeName(int(c.code)) << " " << c.name;
        EXPECT_EQ(visible(cap.err()), visible(c.report)) << opcodeName(int(c.code)) << " " << c.name;
    }
    {
        // Kept out of the table because this built-in takes a value from the stack. The value must
        // be removed even when the chain is unknown, or it would lie under the marker.
        StreamCapture cap;
        EXPECT_EQ(builtin(Op::CHAIN_CONTAINS, "nowhere", {I(1)}), "marker");
        EXPECT_TRUE(vm->stack.empty()); // the searched value was taken
    }
    // The merge of e with an unknown chain must not have changed e.
    EXPECT_EQ(chain("e").length, 0);
}

TEST_F(ChainsTest, SortReordersOnlyTheOrderList) {
    vm->chainStore("n", {I(3), I(1), I(2)}, {});
    builtin(Op::CHAIN_SORT, "n");
    EXPECT_EQ(visible(printed("n")), visible(green("1 2 3")));
    // Sorting moves the slot numbers in the order list but neither values nor names, so n1 still
    // leads to the slot that holds 3 although 1 is printed first.
    vm->push(I(1));
    vm->opChainGetIndex(op(Op::CHAIN_GET_INDEX, "n"));
    EXPECT_EQ(describe(popped()), "Integer 3"); // element 1 is still the one stored first

    // Texts are ordered by character code, capitals before small letters: empty, B, a, ab. The
    // printed line starts with a space because its first element is empty.
    vm->chainStore("s", {S("a"), S("B"), S("ab"), S("")}, {});
    builtin(Op::CHAIN_SORT, "s");
    EXPECT_EQ(visible(printed("s")), visible(green(" B a ab")));

    vm->chainStore("f", {F(2.5), F(-1.0), F(0.25)}, {});
    builtin(Op::CHAIN_SORT, "f");
    EXPECT_EQ(visible(printed("f")), visible(green("-1 0.25 2.5")));

    builtin(Op::CHAIN_REVERSE, "f");
    EXPECT_EQ(visible(printed("f")), visible(green("2.5 0.25 -1")));
    // Two more reversals cancel each other, so the line must be the same as after the first one.
    builtin(Op::CHAIN_REVERSE, "f");
    builtin(Op::CHAIN_REVERSE, "f");
    EXPECT_EQ(visible(printed("f")), visible(green("2.5 0.25 -1")));
}

// The order test of mixed chains is no consistent ordering; the sort must
// still only permute the list (run under ASan to see a stray read).
TEST_F(ChainsTest, SortOfMixedTypesStaysAPermutation) {
    // Five kinds of value take turns, NAN among them. A sort that trusts such an order to be
    // consistent may step outside the list, and 300 elements are enough to go beyond the handling
    // of very short ranges.
    std::vector<Value> values;
    for (int k = 0; k < 300; ++k) {
        switch (k % 5) {
        case 0: values.push_back(I((k * 7919) % 101)); break;
        case 1: values.push_back(S(k % 2 ? "b" : "a")); break;
        case 2: values.push_back(F(k * 0.5)); break;
        case 3: values.push_back(B(k % 3)); break;
        default: values.push_back(F(NAN)); break;
        }
    }
    vm->chainStore("m", values, {});
    // This has to be a copy: chain returns a reference, and the sort changes the list behind it.
    const std::vector<int32_t> before = chain("m").elementSlots;
    builtin(Op::CHAIN_SORT, "m");
    const std::vector<int32_t>& after = chain("m").elementSlots;
    // Multisets ignore the order but count repeats, so a slot that was lost or doubled would show.
    EXPECT_EQ(std::multiset<int32_t>(before.begin(), before.end()),
              std::multiset<int32_t>(after.begin(), after.end()));
    EXPECT_EQ(chain("m").length, 300);
}

TEST_F(ChainsTest, UniqueComparesTextKeysAcrossTypes) {
    // Elements are compared by their text, and the first of each text stays. Integer 1 and text
    // "1" share a key, while Float 1.0 has the key "1.000000" and stays, as the later text of that
    // form does not. The three survivors print as 1, 1 and 2.
    vm->chainStore("u", {I(1), S("1"), F(1.0), I(2), S("1.000000"), I(2)}, {});
    builtin(Op::CHAIN_UNIQUE, "u");
    EXPECT_EQ(visible(printed("u")), visible(green("1 1 2")));
    EXPECT_EQ(chain("u").length, 3);
    EXPECT_EQ(vm->slots[chain("u").elementSlots[1]].type, ValueType::Float);

    // A Boolean has the empty text as its key, whatever its value, and so equals the other
    // Booleans and the empty string. Only the first element is left.
    vm->chainStore("b", {B(1), B(0), S(""), B(2)}, {});
    builtin(Op::CHAIN_UNIQUE, "b");
    EXPECT_EQ(visible(printed("b")), visible(green("TRUE")));
    EXPECT_EQ(builtin(Op::CHAIN_LEN, "b"), "Integer 1");
}

// After unique the order list is shorter than the numbering: the next element
// takes over an old name, and access by that name must reach the new slot.
TEST_F(ChainsTest, ElementsStoredAfterUniqueTakeOverOldNames) {
    vm->chainStore("a", {I(1), I(1), I(2)}, {});
    // The same instruction is used for both reads, so the second one meets whatever the machine
    // remembered from the first.
    const Instruction getThird = op(Op::CHAIN_GET_INDEX, "a");
    vm->push(I(3));
    vm->opChainGetIndex(getThird);
    EXPECT_EQ(describe(popped()), "Integer 2");
    const int32_t oldThird = slotOf("a3");

    builtin(Op::CHAIN_UNIQUE, "a");
    // The order list now has two entries, so the next element is number 3 and the name a3 moves
    // from slot 2 to slot 3. The old slot 2 is still in the order list, which is why the 2 is
    // printed before the 9.
    vm->chainStore("a", {I(9)}, {});
    EXPECT_NE(slotOf("a3"), oldThird);
    EXPECT_EQ(chain("a").length, 3);
    vm->push(I(3));
    vm->opChainGetIndex(getThird);
    EXPECT_EQ(describe(popped()), "Integer 9");
    EXPECT_EQ(visible(printed("a")), visible(green("1 2 9")));
}

TEST_F(ChainsTest, MergeSharesTheSecondChainsSlots) {
    vm->chainStore("a", {I(1), I(2)}, {});
    vm->chainStore("b", {I(3)}, {});
    // Merging copies slot numbers, not values. Writing b1 later therefore changes what a prints as
    // its third element, although no name a3 is bound.
    builtin(Op::CHAIN_MERGE, "a|b");
    EXPECT_EQ(chain("a").length, 3);
    EXPECT_EQ(chain("b").length, 1);
    vm->push(I(30));
    vm->push(I(1));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "b"));
    EXPECT_EQ(visible(printed("a")), visible(green("1 2 30")));

    // The order list has three entries, one of them shared with b, so the new element is a4 and
    // takes the newest slot.
    vm->chainStore("a", {I(4)}, {}); // numbered from the order list's size
    EXPECT_EQ(slotOf("a4"), vm->slotTop - 1);

    // The chain is source and target at once. Only the entries present at the start may be added,
    // so one element becomes two.
    builtin(Op::CHAIN_MERGE, "b|b");
    EXPECT_EQ(visible(printed("b")), visible(green("30 30")));
    EXPECT_EQ(chain("b").length, 2);
}

// Self-merges double the order list with no slot limit in the way; the 32-bit
// length must stop at its largest value, not wrap to a negative one.
TEST_F(ChainsTest, CountersStopAtTheLargest32BitValue) {
    vm->chainStore("a", {I(1)}, {});
    vm->chainStore("b", {I(2), I(3)}, {});
    // The length is set by hand, since a real chain of that size could not be built here. Two more
    // elements would make INT32_MAX + 1, which does not fit, so the length stays at INT32_MAX; the
    // store and the new index 9 below must leave it there too.
    vm->chains.at("a").length = INT32_MAX - 1;
    builtin(Op::CHAIN_MERGE, "a|b");
    EXPECT_EQ(chain("a").length, INT32_MAX);
    vm->chainStore("a", {I(4)}, {});
    vm->push(I(5));
    vm->push(I(9));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "a"));
    EXPECT_EQ(chain("a").length, INT32_MAX);
    EXPECT_EQ(builtin(Op::CHAIN_LEN, "a"), "Integer " + std::to_string(INT32_MAX));
}

// ---- Opcodes

TEST_F(ChainsTest, DefineSplitsNameAndKeysAndTakesCountedValues) {
    struct Case {
        std::string operand;
        std::string chainName;
        std::vector<std::string> keys;
    };
    // An empty item between commas is a key of its own, an empty item at the end is not. For r the
    // three values fill one row, so 20 belongs to the name "r1:" with an empty key. For s the
    // single key makes three rows, and s3:s holds 30.
    const Case cases[] = {
        {"p|", "p", {}},
        {"q|a,b", "q", {"a", "b"}},
        {"r|a,,b,", "r", {"a", "", "b"}},
        {"s", "s", {"s"}}, // no bar: the whole text is name and key list
    };
    for (const Case& c : cases) {
        vm->push(I(10));
        vm->push(I(20));
        vm->push(I(30));
        // The count goes on top of the values it covers. It and the three values must all be gone
        // after the definition.
        vm->push(I(3));
        vm->opChainDefine(op(Op::CHAIN_DEFINE, c.operand));
        ASSERT_EQ(vm->chains.count(c.chainName), 1u) << c.operand;
        EXPECT_EQ(chain(c.chainName).fields, c.keys) << c.operand;
        EXPECT_TRUE(vm->stack.empty()) << c.operand;
    }
    EXPECT_EQ(visible(printed("p")), visible(green("10 20 30")));
    EXPECT_EQ(vm->slots[slotOf("r1:")].intValue, 20);
    EXPECT_EQ(vm->slots[slotOf("s3:s")].intValue, 30);
}

TEST_F(ChainsTest, DefineWithACountBeyondTheStackStoresEmptyValuesFirst) {
    // One value lies under a count of a thousand million. The missing values are the deepest, so
    // they count as the first ones, and the 5 would be the very last. The slots run out long
    // before it, and every stored element checked here is an empty value.
    vm->push(I(5));
    vm->push(I(1000000000));
    StreamCapture c;
    vm->opChainDefine(op(Op::CHAIN_DEFINE, "big|"));
    EXPECT_EQ(chain("big").length, SLOT_COUNT);
    // A missing value is stored as an ordinary Integer 0 and not as the marker used for failed
    // reads.
    EXPECT_FALSE(vm->slots[slotOf("big1")].undefined);
    EXPECT_EQ(vm->slots[slotOf("big1")].intValue, 0);
    EXPECT_TRUE(vm->stack.empty());
    EXPECT_TRUE(vm->memoryLimitReported);
}

TEST_F(ChainsTest, SelfAppendsWithTheChainsKeysOrReports) {
    vm->chainStore("r", {S("bob"), I(30)}, {"name", "age"});
    // The operand holds no keys; the values are split by the keys the chain already has, so ann
    // and 25 become row 2.
    vm->push(S("ann"));
    vm->push(I(25));
    vm->push(I(2));
    vm->opChainReassign(op(Op::CHAIN_REASSIGN, "r"));
    EXPECT_EQ(chain("r").rows, 2);
    EXPECT_EQ(vm->slots[slotOf("r2:name")].strValue.str(), "ann");

    StreamCapture c;
    // The count and its value are taken even though the chain is unknown, so nothing is left for
    // the next statement. The chain is not created either: appending needs a definition first.
    vm->push(I(1));
    vm->push(I(1));
    vm->opChainReassign(op(Op::CHAIN_REASSIGN, "ghost", 4));
    EXPECT_TRUE(vm->stack.empty());
    EXPECT_EQ(vm->chains.count("ghost"), 0u);
    EXPECT_EQ(visible(c.err()),
              visible("\x1b[31m[MEROK-RUN-ERR]\x1b[0m :: \x1b[33mLine 4\x1b[0m :: INVALID_OPERATION: "
                      "\x1b[36m Chain 'ghost' not defined\x1b[0m. \x1b[33m(Operation not supported)\x1b[0m\n"));
}

TEST_F(ChainsTest, SetIndexRegistersNewElementsWithTheChain) {
    vm->chainStore("n", {I(1)}, {});
    // The value is pushed first and the index last, so the index is on top when the handler runs.
    vm->push(S("x"));
    vm->push(I(5));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "n"));
    // Index 5 on a chain of one adds a single element named n5. The length counts elements and
    // becomes 2, not 5, and n2 to n4 stay unbound.
    EXPECT_EQ(chain("n").length, 2);
    EXPECT_EQ(visible(printed("n")), visible(green("1 x")));
    EXPECT_TRUE(vm->slots[slotOf("n5")].initialized);

    vm->push(I(7)); // overwrite an existing element: no new registration
    vm->push(I(1));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "n"));
    EXPECT_EQ(chain("n").length, 2);
    EXPECT_EQ(visible(printed("n")), visible(green("7 x")));

    vm->push(I(3)); // no chain "lone": just a named slot
    vm->push(I(2));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "lone"));
    EXPECT_EQ(vm->slots[slotOf("lone2")].intValue, 3);
    EXPECT_EQ(vm->chains.count("lone"), 0u);
}

TEST_F(ChainsTest, MissingElementsAndFieldsReportAndPushMarkers) {
    vm->chainStore("p", {S("bob"), I(30)}, {"name", "age"});
    struct Case {
        Op code;
        std::string operand;
        int64_t index;
        std::string result;
        std::string report;
    };
    // The first three cases join prefix, index and key into one name, so p, 2 and age ask for
    // p2:age. A field read without a colon doubles its name, and nope is looked up as nope:nope.
    // Each failed read reports and still pushes a marker.
    const Case cases[] = {
        {Op::CHAIN_GET_INDEX_FIELD, "p|age", 1, "Integer 30", ""},
        {Op::CHAIN_GET_INDEX_FIELD, "p:n|name", 1, "String bob", ""}, // Q stops at the colon
        {Op::CHAIN_GET_INDEX_FIELD, "p|age", 2, "marker", invalidOperation(0, " Field 'p2:age' not found")},
        {Op::CHAIN_GET_FIELD, "p1:name", 0, "String bob", ""},
        {Op::CHAIN_GET_FIELD, "nope", 0, "marker", invalidOperation(0, "Field 'nope:nope' not found")},
        {Op::CHAIN_GET_INDEX, "p", 9, "marker", invalidOperation(0, "Index '9' out of bounds for chain 'p'")},
    };
    for (const Case& c : cases) {
        StreamCapture cap;
        Instruction in = op(c.code, c.operand);
        // A plain field read has its whole name in the operand and takes no index, so nothing is
        // pushed for it.
        if (c.code != Op::CHAIN_GET_FIELD) vm->push(I(c.index));
        if (c.code == Op::CHAIN_GET_INDEX) vm->opChainGetIndex(in);
        else if (c.code == Op::CHAIN_GET_FIELD) vm->opChainGetField(in);
        else vm->opChainGetIndexField(in);
        EXPECT_EQ(describe(popped()), c.result) << c.operand;
        EXPECT_EQ(visible(cap.err()), visible(c.report)) << c.operand;
    }
    // Binds the doubled name by hand to an existing slot, which shows that a field read for x
    // really goes to x:x when the name is there.
    vm->nameToSlot["x:x"] = vm->nameToSlot.at("p1:age");
    vm->opChainGetField(op(Op::CHAIN_GET_FIELD, "x"));
    EXPECT_EQ(describe(popped()), "Integer 30");
}

TEST_F(ChainsTest, FieldStoresAndNamedDefinitionsBindNewSlots) {
    vm->push(I(41));
    vm->push(I(2));
    // The part after the colon is left out, so p:n with index 2 and key age binds p2:age. No chain
    // p is needed for this.
    vm->opChainSetIndexField(op(Op::CHAIN_SET_INDEX_FIELD, "p:n|age"));
    EXPECT_EQ(vm->slots[slotOf("p2:age")].intValue, 41);

    Value v = S("v");
    v.isConst = true;
    vm->push(v);
    vm->opDefineNamed(op(Op::DEFINE_NAMED, "p1:name"));
    const int32_t slot = slotOf("p1:name");
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(vm->slots[slot].isConst); // every field is copied
    // A second definition of the same name goes into the slot it already has, and the new value
    // replaces the old one with its type and flags.
    vm->push(I(5));
    vm->opDefineNamed(op(Op::DEFINE_NAMED, "p1:name"));
    EXPECT_EQ(slotOf("p1:name"), slot);
    EXPECT_EQ(describe(vm->slots[slot]), "Integer 5");

    // No new name can be bound with slotTop at the end. The name must stay unbound, since a
    // binding to slot 20000 would point past the last slot.
    vm->slotTop = SLOT_COUNT; // no slot left: the run is asked to end
    StreamCapture c;
    vm->push(I(1));
    vm->opDefineNamed(op(Op::DEFINE_NAMED, "fresh"));
    EXPECT_TRUE(vm->stopRequested);
    EXPECT_EQ(slotOf("fresh"), -1);
}

// Names bound to slot numbers outside the machine are treated as unbound.
TEST_F(ChainsTest, BindingsOutsideTheSlotsAreNeverFollowed) {
    // One number lies above the slots and one below zero, so both ends of the range check are
    // tried. Reading gives a marker in both cases.
    vm->nameToSlot["n1"] = SLOT_COUNT + 5;
    vm->nameToSlot["m1"] = -3;
    StreamCapture c;
    vm->push(I(1));
    vm->opChainGetIndex(op(Op::CHAIN_GET_INDEX, "n"));
    EXPECT_EQ(describe(popped()), "marker");
    vm->push(I(1));
    vm->opChainGetIndex(op(Op::CHAIN_GET_INDEX, "m"));
    EXPECT_EQ(describe(popped()), "marker");
    // A store does not write through the bad binding: the name gets a new slot inside the machine
    // and is bound to that one.
    vm->push(I(8));
    vm->push(I(1));
    vm->opChainSetIndex(op(Op::CHAIN_SET_INDEX, "n"));
    ASSERT_GE(slotOf("n1"), 0);
    ASSERT_LT(slotOf("n1"), SLOT_COUNT);
    EXPECT_EQ(vm->slots[slotOf("n1")].intValue, 8);
}

// Element reads remember where a name's binding lives; a machine whose
// bindings were thrown away must not follow what it remembered.
TEST_F(ChainsTest, RememberedBindingsDoNotOutliveTheBindingTable) {
    vm->chainStore("n", {I(4)}, {});
    const Instruction get = op(Op::CHAIN_GET_INDEX, "n");
    vm->push(I(1));
    vm->opChainGetIndex(get);
    EXPECT_EQ(describe(popped()), "Integer 4");
    // Clearing the table destroys its entries. A remembered reference to one of them would be
    // dangling, and a remembered slot number would still give 4, so the second read has to find
    // out that the name is gone.
    vm->nameToSlot.clear();
    StreamCapture c;
    vm->push(I(1));
    vm->opChainGetIndex(get);
    EXPECT_EQ(describe(popped()), "marker");
}

TEST_F(ChainsTest, ValFollowsPointersToSlotsOnly) {
    Value target = S("there");
    target.isConst = true;
    // A pointer's text is a hexadecimal slot number: 0x1f is 31, so the target is put there.
    vm->slots[31] = target;
    auto pointer = [](const char* text) {
        Value p;
        p.type = ValueType::Pointer;
        p.strValue = text;
        return p;
    };
    BuiltinFunctions::val(*vm, pointer("0x1f"));
    Value got = popped();
    EXPECT_EQ(describe(got), "String there");
    EXPECT_TRUE(got.isConst);
    // 0x4e20 is 20000, one past the last slot. The others have no digits, wrong digits or a minus
    // sign, and all of them give a marker instead of reaching a slot.
    for (const char* nothing : {"0x4e20", "0x", "0xzz", "", "0x-1"}) {
        BuiltinFunctions::val(*vm, pointer(nothing));
        EXPECT_EQ(describe(popped()), "marker") << nothing;
    }
    // A value that is no pointer comes back as it was. The cleared flag shows that it is passed on
    // whole and not marked as initialized on the way.
    Value plain = I(5);
    plain.initialized = false;
    BuiltinFunctions::val(*vm, plain);
    got = popped();
    EXPECT_EQ(describe(got), "Integer 5");
    EXPECT_FALSE(got.initialized);
    EXPECT_TRUE(vm->stack.empty());
}

// ---- Queries

class QueryTest : public ChainsTest {
protected:
    // JUMP over the blocks, then CHAIN_QUERY; returns the pushed results and count.
    std::vector<std::string> query(const std::string& chainName, std::vector<Instruction> valueBlock,
                                   std::vector<Instruction> filterBlock = {}) {
        std::vector<Instruction>& code = program.code;
        code.clear();
        // The jump leads past the blocks to the query, so a run from the start would not enter
        // them. Its target is known only when both blocks are in place and is filled in below.
        code.emplace_back(Op::JUMP);
        const int32_t valueAt = static_cast<int32_t>(code.size());
        code.insert(code.end(), valueBlock.begin(), valueBlock.end());
        code.emplace_back(Op::RETURN_VOID);
        // An address of -1 stands for no filter, in which case each element is taken.
        int32_t filterAt = -1;
        if (!filterBlock.empty()) {
            filterAt = static_cast<int32_t>(code.size());
            code.insert(code.end(), filterBlock.begin(), filterBlock.end());
            code.emplace_back(Op::RETURN_VOID);
        }
        // With a value block of three instructions and no filter, the block is at 1 to 3, its
        // RETURN_VOID at 4 and the query at 5, so the jump gets 5.
        code[0].operand = static_cast<int32_t>(code.size());
        // The second name of the pair is the chain's prefix, which the blocks use as the variable
        // for the current element.
        Instruction q(Op::CHAIN_QUERY, pair(chainName, chainPrefix(chainName)));
        q.operand2 = valueAt;
        q.operand3 = filterAt;
        code.push_back(q);
        vm->opChainQuery(q);
        std::vector<std::string> pushed;
        // Collects everything the query left, from the bottom up, so the count comes last. The
        // stack is cleared so that the next query in the same test starts at zero.
        for (const Value& v : vm->stack) pushed.push_back(describe(v));
        vm->stack.clear();
        return pushed;
    }
    Instruction load(const std::string& name) {
        // A load by name keeps the index of the name in operand2 instead of a slot in the operand.
        // The parameter hides the helper called name, so that one is reached through this.
        Instruction in(Op::LOAD);
        in.byName = true;
        in.operand2 = this->name(name);
        return in;
    }
    Instruction push(int32_t n) { return Instruction(Op::PUSH_INT, n); }
    Instruction field(const std::string& name) { return op(Op::CHAIN_GET_FIELD, name); }
    using Out = std::vector<std::string>;
};

TEST_F(QueryTest, ValueAndFilterBlocksOverAPlainChain) {
    vm->chainStore("nums", {I(1), I(2), I(3)}, {});
    // The value block runs once for each element with nums set to that element: 1, 2 and 3 give 2,
    // 4 and 6. The last number is the count of elements taken.
    EXPECT_EQ(query("nums", {load("nums"), push(2), Instruction(Op::MUL)}),
              (Out{"Integer 2", "Integer 4", "Integer 6", "Integer 3"}));
    // The variable i holds the position of the element, counted from 1.
    EXPECT_EQ(query("nums", {load("i")}), (Out{"Integer 1", "Integer 2", "Integer 3", "Integer 3"}));
    // The filter decides whether the value block's result is kept. 1 > 1 is false, so two elements
    // remain and the count is 2.
    EXPECT_EQ(query("nums", {load("nums")}, {load("nums"), push(1), Instruction(Op::GT)}),
              (Out{"Integer 2", "Integer 3", "Integer 2"}));
    // Only TRUE counts: MAYBE and the integer 1 do not.
    EXPECT_EQ(query("nums", {load("nums")}, {Instruction(Op::PUSH_BOOL, 2)}), (Out{"Integer 0"}));
    EXPECT_EQ(query("nums", {load("nums")}, {push(1)}), (Out{"Integer 0"}));
}

TEST_F(QueryTest, VariablesAreRestoredAndNewOnesStayBound) {
    vm->chainStore("nums", {I(5), I(6)}, {});
    // The query uses i and a variable named like the chain for itself. Both exist here with other
    // types and values, and the query must give them back unchanged.
    const int32_t i = vm->allocSlot("i");
    ASSERT_GE(i, 0);
    vm->slots[i] = S("kept");
    const int32_t element = vm->allocSlot("nums");
    vm->slots[element] = F(1.5);
    query("nums", {load("nums")});
    EXPECT_EQ(describe(vm->slots[i]), "String kept");
    EXPECT_EQ(describe(vm->slots[element]), "Float 1.500000");

    // No element is visited, so the value block does not run and only the count 0 is pushed.
    vm->chainStore("e", {}, {});
    EXPECT_EQ(query("e", {load("i")}), (Out{"Integer 0"}));
    EXPECT_GE(slotOf("e"), 0); // bound even though no element was visited
}

TEST_F(QueryTest, RecordRowsAreSeenThroughFieldVariables) {
    vm->chainStore("people", {S("bob"), I(30), S("ann"), I(25)}, {"name", "age"});
    // One field variable exists before the query and the other does not, so both ways of restoring
    // are covered: age goes back to -1, while name gets a new slot that ends with the empty value
    // it had.
    const int32_t age = vm->allocSlot("people:age");
    vm->slots[age] = I(-1);
    // The filter drops bob, as 30 is not below 26, and keeps ann with 25. Adding 0 to a text
    // appends it, which gives ann0.
    EXPECT_EQ(query("people", {field("people:name"), push(0), Instruction(Op::ADD)},
                    {field("people:age"), push(26), Instruction(Op::LT)}),
              (Out{"String ann0", "Integer 1"}));
    EXPECT_EQ(describe(vm->slots[age]), "Integer -1");
    EXPECT_EQ(describe(vm->slots[slotOf("people:name")]), "Integer 0"); // allocated: as it was

    // A row without the field keeps the previous row's value.
    vm->chainStore("q", {I(1), I(10)}, {"a", "b"});
    // This row binds q2:a but no q2:b. The store after it brings back both keys, so the query does
    // look for b in row 2.
    vm->chainStore("q", {I(2)}, {"a"});
    vm->chainStore("q", {I(3), I(30)}, {"a", "b"});
    EXPECT_EQ(query("q", {field("q:b")}), (Out{"Integer 10", "Integer 10", "Integer 30", "Integer 3"}));
}

TEST_F(QueryTest, BlockEvaluatorRules) {
    vm->chainStore("one", {I(1)}, {});
    program.floatConstants.push_back(2.5);
    struct Case {
        std::vector<Instruction> block;
        std::string result;
    };
    // The evaluator has rules of its own. Comparing reads the integer fields, so Float 2.5 equals
    // 0. Dividing by zero gives 0 for quotient and remainder alike. -7 by 2 is cut towards zero to
    // -3, leaving -1. An unknown name gives a marker, HALT ends the block, so the 4 is the result
    // and not the 9, and an empty block gives Integer 0.
    const Case cases[] = {
        {{op(Op::PUSH_STRING, "a"), push(5), Instruction(Op::ADD)}, "String a5"},
        {{Instruction(Op::PUSH_FLOAT, 0), push(0), Instruction(Op::EQ)}, "Boolean 1"}, // integer fields
        {{push(7), push(0), Instruction(Op::DIV)}, "Integer 0"},
        {{push(7), push(0), Instruction(Op::MOD)}, "Integer 0"},
        {{push(-7), push(2), Instruction(Op::DIV)}, "Integer -3"},
        {{push(-7), push(2), Instruction(Op::MOD)}, "Integer -1"},
        {{load("ghost")}, "marker"},
        {{push(3), Instruction(Op::NEG)}, "Integer 3"},            // passed over
        {{Instruction(Op::JUMP, 0), push(2)}, "Integer 2"}, // jumps are not followed
        {{push(4), Instruction(Op::HALT), push(9)}, "Integer 4"},
        {{}, "Integer 0"},
    };
    for (const Case& c : cases) {
        const Out pushed = query("one", c.block);
        // The chain has one element, so exactly one result and the count are expected. Indexing
        // the list depends on this check.
        ASSERT_EQ(pushed.size(), 2u);
        EXPECT_EQ(pushed[0], c.result);
    }
    // What a block leaves below its result stays on the stack.
    EXPECT_EQ(query("one", {push(1), push(2)}), (Out{"Integer 1", "Integer 2", "Integer 1"}));
}

TEST_F(QueryTest, SmallestIntegerByMinusOneDoesNotTrap) {
    vm->chainStore("m", {I(INT64_MIN)}, {});
    // The quotient, 2 to the power of 63, does not fit into 64 bits. In C++ that division is
    // undefined and stops the process on common processors, so -1 needs its own treatment. The
    // result wraps back to the smallest integer, the remainder is 0 and the product wraps in the
    // same way.
    EXPECT_EQ(query("m", {load("m"), push(-1), Instruction(Op::DIV)}),
              (Out{"Integer " + std::to_string(INT64_MIN), "Integer 1"}));
    EXPECT_EQ(query("m", {load("m"), push(-1), Instruction(Op::MOD)}), (Out{"Integer 0", "Integer 1"}));
    EXPECT_EQ(query("m", {load("m"), push(-1), Instruction(Op::MUL)}),
              (Out{"Integer " + std::to_string(INT64_MIN), "Integer 1"}));
}

TEST_F(QueryTest, UnknownChainReportsAndNoSlotAbandonsTheQuery) {
    {
        StreamCapture c;
        // An unknown chain leaves the stack empty, without even a count, but the run is allowed to
        // go on.
        EXPECT_EQ(query("ghost", {push(1)}), Out{});
        EXPECT_EQ(visible(c.err()), visible(chainNotFound("ghost")));
        EXPECT_FALSE(vm->stopRequested);
    }
    vm->chainStore("nums", {I(1)}, {});
    // The chain exists, but the query still has to bind its variables and no slot is free. It then
    // pushes neither results nor a count and asks the run to end.
    vm->slotTop = SLOT_COUNT;
    StreamCapture c;
    EXPECT_EQ(query("nums", {push(1)}), Out{});
    EXPECT_TRUE(vm->stopRequested);
}

} // namespace
