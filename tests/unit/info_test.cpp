// The inspector layouts no script can reach: the cls and clear rows (the
// parser never hands those words to info), a power's information text, and
// slot contents no statement makes (a file handle, a pointer to nothing,
// chain descriptors naming slots outside the slot array).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "test_support.h"
#include "inspect/info.h"
#include "powers/power_manager.h"
#include "vm/vm.h"

namespace {

using testing_support::ESC;
using testing_support::StreamCapture;
using testing_support::HandProgram;

// Runs the inspector on hand-made input and compares its whole output, colour codes included, with
// frames assembled here. The command and power describers append to a string passed in, so their
// tests need no machine. The variable and chain layouts come from executing one inspector
// instruction on a machine whose slots, names and chains were filled in by hand, with the output
// captured. Both kinds of test build on the same header and footer helpers, so a change to the
// common layout has to be made there.
const std::string RULE(40, '=');

// The first line break sits inside the colour sequence, before the rule, while the closing rule
// resets the colour before its line break. The comparison is byte for byte, so this order matters.
std::string header(const std::string& title) {
    return ESC + "[35m\n" + RULE + ESC + "[0m\n" + ESC + "[1m" + title + ESC + "[0m\n" + ESC + "[35m" + RULE +
           ESC + "[0m\n";
}
const std::string FOOTER = ESC + "[35m" + RULE + "\n" + ESC + "[0m\n";
const std::string THIN_RULE = ESC + "[35m" + std::string(40, '-') + ESC + "[0m\n";
std::string cyan(const std::string& label) { return ESC + "[36m" + label + ESC + "[0m"; }
std::string bold(const std::string& label) { return ESC + "[1m" + label + ESC + "[0m"; }

TEST(InspectCommand, ClearScreenWordsShareOneEntryAndKeepTheirName) {
    for (const std::string name : {"cls", "clear"}) {
        std::string out;
        describeCommand(out, name);
        EXPECT_EQ(out, header("       Merok Command Inspector") + cyan(" Command  : ") + name + "\n" + THIN_RULE +
                           bold(" Usage    : ") + "cls  OR  clear\n" + bold(" Function : ") +
                           "Clears the console screen.\n" + FOOTER)
            << name;
    }
    // Lookup respects case: the capitals get the unknown-command row, placed between header and
    // footer with no thin rule.
    std::string out;
    describeCommand(out, "CLS");
    EXPECT_EQ(out, header("       Merok Command Inspector") + ESC + "[31m Unknown command: CLS" + ESC + "[0m\n" +
                       FOOTER);
}

// Every statement word has an entry, and none teaches braces or a closing `;`
// after a statement that takes none (both are errors in a script).
TEST(InspectCommand, KnowsEveryStatementWordInTheLanguagesOwnSyntax) {
    // Kept by hand: a new statement word is checked once it is added to this list.
    const char* const words[] = {"write", "writes", "if", "repeat", "check", "when", "attach",
                                 "include", "info", "cls", "clear", "const", "alias", "dealias",
                                 "exe", "return", "break", "continue", "load"};
    const std::set<std::string> blocks = {"if", "repeat", "check", "when"};
    for (const std::string word : words) {
        std::string out;
        describeCommand(out, word);
        EXPECT_EQ(out.find("Unknown command"), std::string::npos) << word;
        // Asserted before the cut below, since substr throws when its start is npos.
        const size_t usage = out.find(" Usage    : ");
        ASSERT_NE(usage, std::string::npos) << word;
        // Takes the first usage line alone. Without a line break, find gives npos and substr
        // clamps the huge length to the end of the text.
        const std::string line = out.substr(usage, out.find('\n', usage) - usage);
        EXPECT_EQ(line.find_first_of("{}"), std::string::npos) << word << ": " << line;
        const bool endsWithSemicolon = line.ends_with(";");
        // Checked both ways round: a block word has to end with the semicolon, and another word
        // must not.
        EXPECT_EQ(endsWithSemicolon, blocks.count(word) == 1) << word << ": " << line;
    }
}

TEST(InspectPower, OnlyLinesWithABarAreShownSplitAtTheFirstBar) {
    struct Case {
        std::string info;
        std::string lines;
    };
    auto row = [](const std::string& key, const std::string& text) {
        return " " + ESC + "[33m" + key + ESC + "[0m: " + text + "\n";
    };
    // A second bar belongs to the text, so sqrt(x)|root|of x gives the key sqrt(x) and the text
    // root|of x. A bar at either end still makes a row, with an empty key or an empty text, and
    // the last line needs no line break.
    const Case cases[] = {
        {"", ""},
        {"no bar here\n", ""},
        {"Version|1.0\nplain line\nsqrt(x)|root|of x", row("Version", "1.0") + row("sqrt(x)", "root|of x")},
        {"|empty key\nempty text|\n\n", row("", "empty key") + row("empty text", "")},
    };
    for (const Case& c : cases) {
        std::string out;
        describePower(out, "math", c.info);
        EXPECT_EQ(out, header("       Merok Power Inspector") + cyan(" Power : ") + "math\n" + THIN_RULE + c.lines +
                           FOOTER)
            << c.info;
    }
}

class InspectMachine : public ::testing::Test, public HandProgram {
protected:
    // The operand is a slot number for INSPECT_VAR and, for INSPECT_CHAIN, the index of the
    // chain's name in the string constants. Earlier output is thrown away first, so one test can
    // inspect several times.
    std::string inspect(Op code, int32_t operand) {
        vm->program = &program;
        capture.takeOut();
        executeInspector(*vm, Instruction(code, operand), powers);
        return capture.takeOut();
    }

    // Members are built in declaration order and powers takes the machine's reporter, so vm has to
    // stay ahead of it.
    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    PowerRegistry powers{vm->reporter};
    StreamCapture capture; // last, so it is in place only while the test runs
};

// The Initialized row is fixed to YES, so the slot under test must have initialized set. The value
// is passed as printed, with its quotes and any extra rows.
std::string variableFrame(const std::string& name, int slot, const std::string& type, const std::string& value) {
    return header("          Merok Variable Inspector      ") + cyan(" Variable Name : ") + name + "\n" +
           cyan(" Memory Index  : ") + std::to_string(slot) + "\n" + cyan(" Initialized   : ") + ESC + "[32mYES" +
           ESC + "[0m\n" + cyan(" Data Type     : ") + ESC + "[33m" + type + ESC + "[0m\n" +
           cyan(" Current Value : ") + value + "\n" + FOOTER;
}

TEST_F(InspectMachine, PointerToNothingShowsOnlyItsText) {
    // 0x4e20 is 20000, one past slot 19999 that the next test uses; the other two hold no hex
    // number at all.
    for (const std::string text : {"0x4e20", "0xzz", "0x"}) {
        Value& slot = vm->slots[3];
        slot.type = ValueType::Pointer;
        slot.initialized = true;
        slot.strValue = text;
        // slotNames does not reach slot 3: the name is empty.
        EXPECT_EQ(inspect(Op::INSPECT_VAR, 3), variableFrame("", 3, "Pointer", "\"" + text + "\"")) << text;
    }
}

TEST_F(InspectMachine, FileHandleHasNoTypeWordAndNoValue) {
    Value& slot = vm->slots[19999];
    slot.type = ValueType::File;
    slot.initialized = true;
    slot.intValue = 4;
    vm->slotNames.set(19999, "fh");
    // The stored handle number 4 does not appear: the type and value rows stop after their labels.
    EXPECT_EQ(inspect(Op::INSPECT_VAR, 19999), variableFrame("fh", 19999, "", ""));
}

TEST_F(InspectMachine, PointerNamesTheSlotsOwnNameAmongSeveral) {
    vm->slots[2] = Value::integer(9);
    vm->slotNames.set(2, "m");
    for (const char* name : {"a", "m", "z"}) vm->nameToSlot[name] = 2;
    vm->slots[5].type = ValueType::Pointer;
    vm->slots[5].initialized = true;
    vm->slots[5].strValue = "0x2";
    // A pointer that resolves adds two rows: 0x2 leads to slot 2, whose 9 is shown, then to a name
    // bound to that slot. The name is left off because the two checks differ in it alone.
    const std::string pointed = "\"0x2\"\n " + cyan("Points to Value : ") + "9\n " + cyan("Address of    : ");
    EXPECT_EQ(inspect(Op::INSPECT_VAR, 5), variableFrame("", 5, "Pointer", pointed + "m"));
    // Once the slot's own name is bound elsewhere, the smallest remaining name.
    vm->nameToSlot["m"] = 7;
    // slotNames still says m for slot 2, so getting a here shows that the binding in nameToSlot
    // counts too.
    EXPECT_EQ(inspect(Op::INSPECT_VAR, 5), variableFrame("", 5, "Pointer", pointed + "a"));
}

TEST_F(InspectMachine, ChainSlotsOutsideTheSlotArrayShowNoValue) {
    program.stringConstants = {"c"};
    ChainInfo& chain = vm->chains["c"];
    chain.rows = 1;
    chain.fields = {"k"};
    vm->nameToSlot["c1:k"] = 1;
    vm->slots[1] = Value::integer(5);
    // The two parts of the output find their cells differently. The object row looks up c1:k by
    // name and reaches slot 1; the value rows follow elementSlots, where -1 and 20000 print blank
    // and the third prints 5. The blank ones still count towards the 3.
    chain.elementSlots = {-1, 20000, 1};
    const std::string element = "  " + ESC + "[33m";
    EXPECT_EQ(inspect(Op::INSPECT_CHAIN, 0),
              header("         Merok Chain Inspector          ") + cyan(" Chain  : ") + "c\n" + cyan(" Fields : ") +
                  "k\n" + cyan(" Objects: ") + "1\n" + element + "c1" + ESC + "[0m : k=5\n" + cyan(" Values : ") +
                  "3\n" + element + "c1" + ESC + "[0m : \n" + element + "c2" + ESC + "[0m : \n" + element + "c3" +
                  ESC + "[0m : 5\n" + FOOTER);
}

} // namespace
