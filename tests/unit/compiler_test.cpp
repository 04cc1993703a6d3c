// Compilation driver, expressions and control flow: source texts compiled on
// one Compiler, compared instruction by instruction, and the slot tables the
// units leave behind for the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Checks expressions, control flow and the state one Compiler carries from unit to unit.
// compileSource turns a source text into instruction texts, and a further call on the same
// Compiler goes on with the slots, aliases and function bodies of the earlier ones. Stateless
// cases are tables given to expectPrograms. Tests about carried state depend on the order of their
// units, since an added or moved unit can change the slots and addresses expected later. Function
// and modifier bodies stand in front of a unit's code, and jump targets count from the start of
// the whole program.
std::vector<std::string> compileSource(Compiler& c, const std::string& source) {
    return instructionTexts(compileProgram(c, source));
}

// ---- Values, variables and simple statements.

TEST(CompilerExpressions, EmitsTheInstructionsOfEachForm) {
    expectPrograms({
        {"operands in order, operator without a line", "x = 1 + 2",
         {"PUSH_INT 1 1", "PUSH_INT 2 1", "ADD 0 0", "STORE 0 0 x", "HALT 0 0"}},
        {"write counts its values", "write 1 + 2, \"a\"",
         {"PUSH_INT 1 1", "PUSH_INT 2 1", "ADD 0 0", "PUSH_STRING 'a' 0", "WRITE 2 1", "HALT 0 0"}},
        {"32-bit limit, and a negative literal is a negation",
         "x = 2147483648\ny = 2147483647\nz = -5\nw = -2147483648",
         {"PUSH_LONG #2147483648 1", "STORE 0 0 x", "PUSH_INT 2147483647 2", "STORE 1 0 y",
          "PUSH_INT 5 3", "NEG 0 0", "STORE 2 0 z", "PUSH_LONG #2147483648 4", "NEG 0 0", "STORE 3 0 w",
          "HALT 0 0"}},
        {"float, boolean, not", "write 1.5, !maybe",
         {"PUSH_FLOAT #1.5 0", "PUSH_BOOL 2 0", "NOT 0 0", "WRITE 2 1", "HALT 0 0"}},
        {"an unknown name is read by name", "write y", {"LOAD * 1 y", "WRITE 1 1", "HALT 0 0"}},
        {"a known name is read from its slot; a bare name adds the hint", "x = 1\nwrite x\nx",
         {"PUSH_INT 1 1", "STORE 0 0 x", "LOAD 0 2 x", "WRITE 1 2", "LOAD 0 3 x", "HINT_WRITE 0 3 x",
          "HALT 0 0"}},
        {"a bare unknown name takes no slot", "q", {"LOAD * 1 q", "HINT_WRITE 0 1 q", "HALT 0 0"}},
        {"one value for two names is generated for each", "a, b = 7",
         {"PUSH_INT 7 1", "STORE 0 0 a", "PUSH_INT 7 1", "STORE 1 0 b", "HALT 0 0"}},
        {"compound assignment carries its line", "n = 1\nn += 2",
         {"PUSH_INT 1 1", "STORE 0 0 n", "LOAD 0 2 n", "PUSH_INT 2 2", "ADD 0 0", "STORE 0 2 n", "HALT 0 0"}},
        {"writes, write without values", "writes 1, \"a\"\nwrite",
         {"PUSH_INT 1 1", "PUSH_STRING 'a' 0", "WRITE_LIST 2 1", "WRITE 0 2", "HALT 0 0"}},
        {"input prompt keeps its blanks", "x = user: Name? ",
         {"INPUT ' Name? ' 0", "STORE 0 0 x", "HALT 0 0"}},
        {"info gives an unknown name a slot", "info z\ninfo write\ninfo nums:n",
         {"INSPECT_VAR 0 0", "INSPECT_COMMAND 'write' 0", "INSPECT_CHAIN 'nums' 0", "HALT 0 0"}},
        {"followers: the source's name and the joined list", "p -> a, b",
         {"BIND_LIST 'p|a,b' 1", "HALT 0 0"}},
        {"clear screen, dealias in a block", "cls\nif 1 dealias d ;",
         {"CLEAR_SCREEN 0 0", "PUSH_INT 1 2", "JUMP_IF_FALSE 5 0", "UNALIAS 'd' 2", "JUMP 5 0", "HALT 0 0"}},
    });
}

TEST(CompilerExpressions, FollowersAreDeclaredWithSlots) {
    Compiler c;
    compileSource(c, "p -> a, b");
    // Asserted because the next lines index element 0.
    ASSERT_EQ(c.built.lists.size(), 1u);
    EXPECT_EQ(c.built.lists[0].name, "p");
    EXPECT_EQ(c.built.lists[0].items, (std::vector<std::string>{"a", "b"}));
    // The followers get their slots before the source does: a has 0, b has 1 and p has 2.
    EXPECT_EQ(c.globals.slotOf.at("a"), 0);
    EXPECT_EQ(c.globals.slotOf.at("b"), 1);
    EXPECT_EQ(c.globals.slotOf.at("p"), 2);
    EXPECT_TRUE(c.declaredNames.count("a") && c.declaredNames.count("b") && c.declaredNames.count("p"));
    // Followers set the same flag as alias and dealias do.
    EXPECT_TRUE(c.built.usesAliases);
}

TEST(CompilerExpressions, StringConstantsAreNeverShared) {
    Compiler c;
    compileSource(c, "write \"a\"\nwrite \"a\"");
    // The table has one entry for each push, so its size does not tell how many distinct texts
    // there are.
    EXPECT_EQ(c.built.stringConstants, (std::vector<std::string>{"a", "a"}));
}

// A chain of 100,000 additions is 100,000 levels deep on its left side.
TEST(CompilerExpressions, LongOperatorChainsDoNotExhaustTheStack) {
    std::string source = "x = 1";
    for (int i = 0; i < 99999; ++i) source += " + 1";
    Compiler c;
    // compileText returns the instructions themselves, which spares the test from making 200,001
    // texts.
    std::vector<Instruction> program = compileText(c, source);
    // There are 100,000 pushes, 99,999 additions, one STORE and one HALT. The check is fatal
    // because the lines below index into the program.
    ASSERT_EQ(program.size(), 100000u + 99999u + 2u);
    EXPECT_EQ(program[1].op, Op::PUSH_INT);
    // An ADD right after the second push shows that the sum is built from the left, one operand at
    // a time, and not after all the pushes.
    EXPECT_EQ(program[2].op, Op::ADD);
    EXPECT_EQ(program[program.size() - 2].op, Op::STORE);
}

// ---- The driver: units, slots, constants, aliases, relocation.

TEST(CompilerDriver, SlotNumberingContinuesAcrossUnits) {
    Compiler c;
    EXPECT_EQ(compileSource(c, "x = 1"), (std::vector<std::string>{"PUSH_INT 1 1", "STORE 0 0 x", "HALT 0 0"}));
    // x is read from slot 0 though this source does not assign it. On a fresh Compiler the load
    // would be by name, as LOAD * 1 x.
    EXPECT_EQ(compileSource(c, "write x"), (std::vector<std::string>{"LOAD 0 1 x", "WRITE 1 1", "HALT 0 0"}));
    EXPECT_EQ(compileSource(c, "y = 2"), (std::vector<std::string>{"PUSH_INT 2 1", "STORE 1 0 y", "HALT 0 0"}));
    ASSERT_EQ(c.globals.nameOf.size(), 2u);
    EXPECT_EQ(c.globals.nameOf[0], "x");
    EXPECT_EQ(c.globals.nameOf[1], "y");
}

// The machine may hand out slots the compiler never named (a run that ended
// inside a call leaves its window in use); names stay at their slot's index.
TEST(CompilerDriver, SlotNamesStayAtTheirSlotsIndex) {
    Compiler c;
    compileSource(c, "x = 1");
    // With 70 as the next free slot, y must get 70 and the table must grow to 71 entries, for
    // indexes 0 to 70. Appending the name would put it at index 1, away from its slot.
    c.globals.nextSlot = 70;
    compileSource(c, "y = 2");
    ASSERT_EQ(c.globals.nameOf.size(), 71u);
    EXPECT_EQ(c.globals.nameOf[0], "x");
    EXPECT_EQ(c.globals.nameOf[70], "y");
}

TEST(CompilerDriver, EmptyUnitIsOnlyHalt) {
    Compiler c;
    // HALT is emitted even without statements, which tells an empty source from a failed unit,
    // whose list is empty.
    EXPECT_EQ(compileSource(c, ""), (std::vector<std::string>{"HALT 0 0"}));
}

TEST(CompilerDriver, FailedUnitsYieldNothingAndTheNextCompiles) {
    Compiler c;
    // One capture covers both failures, so the check further down searches the output for its
    // message instead of comparing all of it.
    StreamCapture errors;
    EXPECT_TRUE(compileSource(c, "write 1\nx = 3 +").empty()) << "the parser's error flag";
    EXPECT_TRUE(compileSource(c, "write 1\n;").empty()) << "a stray semicolon";
    EXPECT_NE(errors.err().find("\033[33mLine 2\033[0m :: INVALID_SYNTAX: \033[36m Unexpected ';' not after "
                                 "individual statements\033[0m"),
              std::string::npos)
        << errors.err();
    // The same Compiler compiles again, so the errors above must not leave anything behind that
    // stops this unit.
    EXPECT_EQ(compileSource(c, "write 1"), (std::vector<std::string>{"PUSH_INT 1 1", "WRITE 1 1", "HALT 0 0"}));
}

TEST(CompilerDriver, ConstantsAreRefusedInsideCodeGenerationOnly) {
    Compiler c;
    // The declaration is a store to slot 0 with the flag set, which the plain store to k at the
    // end of the test does not have.
    EXPECT_EQ(compileSource(c, "const k = 1"),
              (std::vector<std::string>{"PUSH_INT 1 1", "STORE 0 0 flag k", "HALT 0 0"}));
    StreamCapture errors;
    // The refused assignment loses both its push and its store, and the jumps close up around the
    // gap: the branch fills 2 to 4 and both targets are 5.
    EXPECT_EQ(compileSource(c, "if 1 k = 2 write k ;"),
              (std::vector<std::string>{"PUSH_INT 1 1", "JUMP_IF_FALSE 5 0", "LOAD 0 1 k", "WRITE 1 1",
                                        "JUMP 5 0", "HALT 0 0"}))
        << "the assignment is left out, the rest runs";
    // This must be the entire output, so the refusal is reported once, and without a line number.
    EXPECT_EQ(errors.err(), "\033[31m[MEROK-SYN-ERR]\033[0m :: INVALID_SYNTAX: \033[36mCannot reassign constant "
                             "variable: k\033[0m. \033[33m(Invalid syntax detected)\033[0m\n");
    // The top-level assignment leaves the refusal to the machine.
    EXPECT_EQ(compileSource(c, "k = 3"), (std::vector<std::string>{"PUSH_INT 3 1", "STORE 0 0 k", "HALT 0 0"}));
}

TEST(CompilerDriver, AnAliasAddressesItsTargetsSlotAtTheTopLevel) {
    Compiler c;
    // The alias makes y a second name for slot 0, so its loads and stores have operand 0 in plain
    // statements, in the if block and as loop counter. The loop takes slot 1 for its limit and 2
    // for its step. Its test starts at 20, and LOOP_TEST 27 leaves to HALT.
    EXPECT_EQ(compileSource(c, "x = 1 alias y\nwrite y\ny = 5\ny\nif 1 y = 6 ;\nrepeat y to 2 ;"),
              (std::vector<std::string>{
                  "PUSH_INT 1 1", "STORE 0 0 x", "ALIAS 'y|x' 0", "LOAD 0 2 y", "WRITE 1 2", "PUSH_INT 5 3",
                  "STORE 0 0 y", "LOAD 0 4 y", "HINT_WRITE 0 4 y", "PUSH_INT 1 5", "JUMP_IF_FALSE 14 0",
                  "PUSH_INT 6 5", "STORE 0 0 y", "JUMP 14 0",
                  // The counter is x's slot too, so the body sees it under either name.
                  "PUSH_INT 1 6", "STORE 0 6", "PUSH_INT 2 6", "STORE 1 6", "PUSH_INT 1 6", "STORE 2 6",
                  "LOAD 0 6", "LOAD 1 6", "LOAD 2 6", "LOOP_TEST 27 6", "LOAD 2 6", "ADD_TO_SLOT 0 6",
                  "JUMP 20 6", "HALT 0 0"}));
    EXPECT_EQ(c.built.pairs.at(0).second, "x") << "the target follows the alias";
    // A slot of its own would separate y from x, so the name must stay out of this table.
    EXPECT_EQ(c.globals.slotOf.count("y"), 0u);
    EXPECT_EQ(c.globals.nextSlot, 3) << "x and the loop's two hidden variables";
    EXPECT_TRUE(c.built.usesAliases);
}

// A failed consume hands back an error token whose text is then used as if
// it had been read: the statement is reported, and still takes effect.
TEST(CompilerDriver, AMissingAliasNameIsTheErrorTokensText) {
    Compiler c;
    StreamCapture errors;
    // The 5 is not used up by the failed alias. It is read again as a statement of its own, which
    // gives the lone PUSH_INT 5 1.
    EXPECT_EQ(compileSource(c, "x = 1 alias 5"),
              (std::vector<std::string>{"PUSH_INT 1 1", "STORE 0 0 x", "ALIAS 'Unexpected token|x' 0",
                                        "PUSH_INT 5 1", "HALT 0 0"}));
    // The alias table maps a name to its target's slot, here slot 0 of x.
    EXPECT_EQ(c.aliases.at("Unexpected token"), 0);
    EXPECT_TRUE(c.built.usesAliases);
    EXPECT_FALSE(errors.err().empty());

    // A second Compiler is needed because the first already has usesAliases set and could not show
    // that dealias sets it.
    Compiler d;
    compileSource(d, "dealias 5");
    EXPECT_TRUE(d.built.usesAliases) << "the unit used dealias";
    EXPECT_EQ(d.declaredNames.count("Unexpected token"), 1u);
}

// The list is read as after a call statement: the stand-in text "Error"
// takes the place of the missing name, and the bad token is passed over.
TEST(CompilerDriver, ABrokenTopLevelModifierListIsReportedOnceAndMovesOn) {
    Compiler c;
    compileSource(c, "#m Error()\n before: write 1\n#ef");
    StreamCapture errors;
    std::vector<std::string> code = compileSource(c, "r = f(2)[5]\nwrite r");
    // The first 5 instructions are the modifier from the earlier unit, which stand in front of
    // this unit too.
    std::vector<std::string> unit(code.begin() + 5, code.end());
    EXPECT_EQ(unit, (std::vector<std::string>{"MODIFIER_HOOK 'Error' 0", "PUSH_INT 2 1", "CALL 'f_1' 1",
                                              "MODIFIER_HOOK 'Error' 1", "STORE 0 0 r", "LOAD 0 2 r",
                                              "WRITE 1 2", "HALT 0 0"}));
    EXPECT_EQ(errors.err(), "\033[31m[MEROK-SYN-ERR]\033[0m :: \033[33mLine 1\033[0m :: INVALID_SYNTAX: "
                             "\033[36mExpected modifier name\033[0m. \033[33m(Invalid syntax detected)\033[0m\n");
}

TEST(CompilerDriver, FunctionsWorkOnACopyOfEachAlias) {
    Compiler c;
    compileSource(c, "x = 1 alias y");
    // The alias dates from an earlier unit and is still copied: LOAD 0 0 reads the global slot and
    // STORE 0 0 local fills the copy. The assignment then goes to local slot 0 and leaves x as it
    // was.
    EXPECT_EQ(compileSource(c, "#f f()\n y = 2\n#ef"),
              (std::vector<std::string>{"JUMP 6 0", "LOAD 0 0", "STORE 0 0 local", "PUSH_INT 2 2",
                                        "STORE 0 0 local", "RETURN_VOID 0 0", "HALT 0 0"}));
}

TEST(CompilerDriver, DealiasGivesTheNameItsOwnSlot) {
    Compiler c;
    compileSource(c, "x = 1 alias y");
    // Once released, y takes the next free slot, 1, so storing 7 does not touch x in slot 0.
    EXPECT_EQ(compileSource(c, "dealias y\ny = 7\nwrite y"),
              (std::vector<std::string>{"UNALIAS 'y' 1", "PUSH_INT 7 2", "STORE 1 0 y", "LOAD 1 3 y",
                                        "WRITE 1 3", "HALT 0 0"}));
    // The compiler's own table must drop the name as well, or later units would still resolve y to
    // the slot of x.
    EXPECT_EQ(c.aliases.count("y"), 0u);
    // A name that is no alias keeps its slot.
    EXPECT_EQ(compileSource(c, "dealias x"), (std::vector<std::string>{"HALT 0 0"}));
}

TEST(CompilerDriver, ModifiersAfterATopLevelValueWrapIt) {
    Compiler c;
    compileSource(c, "#m m()\n before: write 1\n#ef");
    // The hooks wrap the value alone, so STORE comes after the closing hook. The unregistered name
    // adds no hook on either side.
    std::vector<std::string> code = compileSource(c, "r = f(2)[m, nothing]");
    // Modifier body: JUMP, PUSH_INT, WRITE, RETURN_VOID, RETURN_VOID (empty after-part).
    std::vector<std::string> unit(code.begin() + 5, code.end());
    EXPECT_EQ(unit, (std::vector<std::string>{"MODIFIER_HOOK 'm' 0", "PUSH_INT 2 1", "CALL 'f_1' 1",
                                              "MODIFIER_HOOK 'm' 1", "STORE 0 0 r", "HALT 0 0"}));
}

TEST(CompilerDriver, UnitJumpsMovePastTheFunctionBodies) {
    Compiler c;
    const std::vector<std::string> body = {"JUMP 4 0", "PUSH_INT 1 2", "WRITE 1 2", "RETURN_VOID 0 0"};
    std::vector<std::string> first = body;
    // Alone, the if would jump to 5. The 4 instructions of f in front make both targets 9, the
    // index of HALT. The loop in the later unit moves by the same 4, its exit from 6 to 10 and its
    // top from 0 to 4.
    first.insert(first.end(), {"PUSH_INT 1 4", "JUMP_IF_FALSE 9 0", "PUSH_INT 2 4", "WRITE 1 4", "JUMP 9 0",
                               "HALT 0 0"});
    EXPECT_EQ(numbered(compileSource(c, "#f f()\n write 1\n#ef\nif 1 write 2 ;")), numbered(first));
    // A later unit finds the same bodies in front of it.
    EXPECT_EQ(numbered(compileSource(c, "repeat (1 < 2) break ;")),
              numbered({body[0], body[1], body[2], body[3], "PUSH_INT 1 1", "PUSH_INT 2 1", "LT 0 0",
                        "JUMP_IF_FALSE 10 0", "BREAK_JUMP 10 1", "JUMP 4 0", "HALT 0 0"}));
}

// ---- Control flow.

TEST(CompilerControl, EmitsAndPatchesEachStatement) {
    // In the else-if chain a failed test goes to the next part, at 7 and then 14, and a finished
    // branch jumps to the common end at 16. In the counting loop, continue goes to 11, where the
    // step is loaded; the test at 6 would leave the counter unchanged. check keeps its subject on
    // the stack while labels are tested, so its branches meet at the POP, index 18. In when,
    // CATCH_TEST holds a number for the label, 0 for any error, and the index to go on at if it
    // does not match.
    expectPrograms({
        {"if without else still jumps over nothing", "if 1 write 1 ;",
         {"PUSH_INT 1 1", "JUMP_IF_FALSE 5 0", "PUSH_INT 1 1", "WRITE 1 1", "JUMP 5 0", "HALT 0 0"}},
        {"else-if chain", "if x == 1 write 1 else if x == 2 write 2 else write 3 ;",
         {"LOAD * 1 x", "PUSH_INT 1 1", "EQ 0 0", "JUMP_IF_FALSE 7 0", "PUSH_INT 1 1", "WRITE 1 1",
          "JUMP 16 0", "LOAD * 1 x", "PUSH_INT 2 1", "EQ 0 0", "JUMP_IF_FALSE 14 0", "PUSH_INT 2 1",
          "WRITE 1 1", "JUMP 16 0", "PUSH_INT 3 1", "WRITE 1 1", "HALT 0 0"}},
        {"condition loop: break to the end, continue to the test", "repeat (1 < 2) break continue ;",
         {"PUSH_INT 1 1", "PUSH_INT 2 1", "LT 0 0", "JUMP_IF_FALSE 7 0", "BREAK_JUMP 7 1", "CONTINUE_JUMP 0 1",
          "JUMP 0 0", "HALT 0 0"}},
        {"counting loop: hidden limit and step, continue to the increment", "\n\n\nrepeat i to 3 continue ;",
         {"PUSH_INT 1 4", "STORE 0 4", "PUSH_INT 3 4", "STORE 1 4", "PUSH_INT 1 4", "STORE 2 4", "LOAD 0 4",
          "LOAD 1 4", "LOAD 2 4", "LOOP_TEST 14 4", "CONTINUE_JUMP 11 4", "LOAD 2 4", "ADD_TO_SLOT 0 4",
          "JUMP 6 4", "HALT 0 0"}},
        {"a break before an inner loop leaves the outer loop",
         "repeat (1 < 2)\n break\n repeat (2 < 3)\n  continue\n ;\n;",
         {"PUSH_INT 1 1", "PUSH_INT 2 1", "LT 0 0", "JUMP_IF_FALSE 12 0", "BREAK_JUMP 12 2", "PUSH_INT 2 3",
          "PUSH_INT 3 3", "LT 0 0", "JUMP_IF_FALSE 11 0", "CONTINUE_JUMP 5 4", "JUMP 5 0", "JUMP 0 0",
          "HALT 0 0"}},
        {"break and continue outside loops emit nothing", "break\ncontinue", {"HALT 0 0"}},
        {"check: every kind of label, the subject popped at the end",
         "check x 1: write 1 2-5: write 2 \"a\": write 3 end: write 4 ;",
         {"LOAD * 1 x", "CASE_INT 1 0", "JUMP_IF_FALSE 6 0", "PUSH_INT 1 1", "WRITE 1 1", "JUMP 18 0",
          "CASE_RANGE 2 5", "JUMP_IF_FALSE 11 0", "PUSH_INT 2 1", "WRITE 1 1", "JUMP 18 0",
          "CASE_STRING 'a' 0", "JUMP_IF_FALSE 16 0", "PUSH_INT 3 1", "WRITE 1 1", "JUMP 18 0", "PUSH_INT 4 1",
          "WRITE 1 1", "POP 0 0", "HALT 0 0"}},
        {"when: a labelled handler, then a catch-all", "when: write q then UNDEFINED_VAR: write 1 then: write 2 ;",
         {"TRY_BEGIN 4 1", "LOAD * 1 q", "WRITE 1 1", "TRY_END 12 1", "CATCH_TEST 1 8", "PUSH_INT 1 1",
          "WRITE 1 1", "CATCH_END 12 1", "CATCH_TEST 0 12", "PUSH_INT 2 1", "WRITE 1 1", "CATCH_END 12 1",
          "HALT 0 0"}},
        {"when: labels are exact; unknown ones catch everything",
         "when: write 1 then type_mismatch: write 2 then INVALID_OPERATION: write 3 ;",
         {"TRY_BEGIN 4 1", "PUSH_INT 1 1", "WRITE 1 1", "TRY_END 12 1", "CATCH_TEST 0 8", "PUSH_INT 2 1",
          "WRITE 1 1", "CATCH_END 12 1", "CATCH_TEST 15 12", "PUSH_INT 3 1", "WRITE 1 1", "CATCH_END 12 1",
          "HALT 0 0"}},
        {"when without handlers", "when: write 1",
         {"TRY_BEGIN 4 1", "PUSH_INT 1 1", "WRITE 1 1", "TRY_END 4 1", "HALT 0 0"}},
    });
}

TEST(CompilerControl, CountingLoopsOnOneLineShareTheirHiddenVariables) {
    Compiler c;
    // Indexes 0 to 9 hold the outer loop's set-up and test, so the inner set-up starts at 10 with
    // the first value of j, then its limit and step.
    std::vector<std::string> code = compileSource(c, "repeat i to 2 repeat j to 3 ; ;");
    EXPECT_EQ(c.globals.slotOf.at("i"), 0);
    EXPECT_EQ(c.globals.slotOf.at("__limit_1"), 1);
    EXPECT_EQ(c.globals.slotOf.at("__step_1"), 2);
    EXPECT_EQ(c.globals.slotOf.at("j"), 3);
    // The inner loop's limit and step overwrite the outer loop's.
    EXPECT_EQ(code[10], "PUSH_INT 1 1");
    EXPECT_EQ(code[11], "STORE 3 1");
    EXPECT_EQ(code[13], "STORE 1 1");
    EXPECT_EQ(code[15], "STORE 2 1");
}

TEST(CompilerControl, LoopsInsideFunctionsUseLocalSlots) {
    Compiler c;
    // Compiling total first gives it global slot 0, so the body below uses it in place instead of
    // making a local of that name.
    compileSource(c, "total = 0");
    // n has local slot 0, i has 1, and the hidden limit and step have 2 and 3. LOAD 0 2 total and
    // LOAD 0 2 local n share the number 0, and the local mark tells them apart. The loop tests
    // from 7 and exits to the RETURN_VOID at 18.
    EXPECT_EQ(numbered(compileSource(c, "#f f(n)\n repeat i to n total = total + i ;\n#ef")),
              numbered({"JUMP 19 0", "PUSH_INT 1 2", "STORE 1 2 local", "LOAD 0 2 local n", "STORE 2 2 local",
                        "PUSH_INT 1 2", "STORE 3 2 local", "LOAD 1 2 local", "LOAD 2 2 local", "LOAD 3 2 local",
                        "LOOP_TEST 18 2", "LOAD 0 2 total", "LOAD 1 2 local i", "ADD 0 0", "STORE 0 0",
                        "LOAD 3 2 local", "ADD_TO_SLOT 1 2 local", "JUMP 7 2", "RETURN_VOID 0 0", "HALT 0 0"}));
    EXPECT_EQ(c.globals.nextSlot, 1) << "the body's locals leave the global numbering alone";
}

} // namespace
