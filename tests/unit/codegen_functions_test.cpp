// Code for definitions, calls, the built-in words and chains: whole programs
// compiled from source and compared instruction by instruction, and the
// function and modifier tables they leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Checks the code compiled for functions, modifiers, built-in words and chains, and the tables a
// Compiler holds afterwards. Stateless cases go to expectPrograms as a title, a source text and
// the expected instruction texts. Tests that look at tables build their own Compiler, compile,
// then read its fields, with expectEntry comparing one entry of the function table. In the texts
// the first number is an operand such as a slot, a count or a jump target, and the second is
// usually the source line. Jump targets are instruction indexes counted from 0.
void expectEntry(const Compiler& compiler, const std::string& key, int32_t address,
                 const std::vector<std::string>& params, const std::vector<int32_t>& paramSlots,
                 int32_t localCount) {
    auto it = compiler.built.functions.find(key);
    // A missing key ends this helper here, so the lines below do not dereference the end iterator.
    // The calling test itself goes on to its next check.
    ASSERT_NE(it, compiler.built.functions.end()) << "no function entry " << key;
    EXPECT_EQ(it->second.address, address) << key;
    EXPECT_EQ(it->second.params, params) << key;
    EXPECT_EQ(it->second.paramSlots, paramSlots) << key;
    EXPECT_EQ(it->second.localCount, localCount) << key;
}

// Prefix of the message that has no line number; the messages with a line are built by
// invalidSyntax.
const std::string SYN = "\x1b[31m[MEROK-SYN-ERR]\x1b[0m :: ";

// ---- Definitions.

TEST(CodegenFunctions, DefinitionsCompileIntoFunctionCodeBehindAJump) {
    // In the first case index 0 is JUMP 6, the body fills 1 to 5, and the unit's code starts at 6.
    // RETURN_VOID closes a body even after an explicit return. In the alias case the copy of r
    // takes local slot 0, which moves the parameter a to slot 1. In the case with two functions, a
    // fills 0 to 3 and the JUMP of b is 4, so b's loop starts at 5. A nested definition is placed
    // ahead of the outer one, so neither body contains the other.
    expectPrograms({
        {"a body returns through RETURN and ends with RETURN_VOID; the call names sq_1",
         "#f sq(x)\n return x * x\n#ef\nwrite sq(4)",
         {"JUMP 6 0", "LOAD 0 2 local x", "LOAD 0 2 local x", "MUL 0 0", "RETURN 0 0", "RETURN_VOID 0 0",
          "PUSH_INT 4 4", "CALL 'sq_1' 4", "WRITE 1 4", "HALT 0 0"}},
        {"globals known at the definition are written in place, new names become locals, "
         "a global defined later is read by name",
         "g = 1\n#f f(a)\n t = a\n g = t\n write later\n#ef\nlater = 2",
         {"JUMP 8 0", "LOAD 0 3 local a", "STORE 1 0 local", "LOAD 1 4 local t", "STORE 0 0",
          "LOAD * 5 later", "WRITE 1 5", "RETURN_VOID 0 0",
          "PUSH_INT 1 1", "STORE 0 0 g", "PUSH_INT 2 7", "STORE 1 0 later", "HALT 0 0"}},
        {"an alias made at the top level is copied into a local first, from the aliased slot itself "
         "(no name, no line); parameters follow it",
         "x = 5 alias r\n#f f(a)\n write r + a\n#ef",
         {"JUMP 8 0", "LOAD 0 0", "STORE 0 0 local", "LOAD 0 3 local r", "LOAD 1 3 local a", "ADD 0 0",
          "WRITE 1 3", "RETURN_VOID 0 0",
          "PUSH_INT 5 1", "STORE 0 0 x", "ALIAS 'r|x' 0", "HALT 0 0"}},
        {"jumps inside a body defined after another function move by the code before it",
         "#f a()\n write 1\n#ef\n#f b(n)\n repeat (n > 0)\n  n = n - 1\n  break\n ;\n#ef",
         {"JUMP 4 0", "PUSH_INT 1 2", "WRITE 1 2", "RETURN_VOID 0 0",
          "JUMP 16 0", "LOAD 0 5 local n", "PUSH_INT 0 5", "GT 0 0", "JUMP_IF_FALSE 15 0",
          "LOAD 0 6 local n", "PUSH_INT 1 6", "SUB 0 0", "STORE 0 0 local", "BREAK_JUMP 15 7", "JUMP 5 0",
          "RETURN_VOID 0 0", "HALT 0 0"}},
        {"a function defined in a loop body has its own loops: its break outside them emits "
         "nothing, its continue inside them lands in its own code",
         "repeat (1 == 1)\n #f f()\n  break\n  repeat (0 == 1)\n   continue\n  ;\n #ef\n break\n;",
         {"JUMP 8 0", "PUSH_INT 0 4", "PUSH_INT 1 4", "EQ 0 0", "JUMP_IF_FALSE 7 0", "CONTINUE_JUMP 1 5",
          "JUMP 1 0", "RETURN_VOID 0 0",
          "PUSH_INT 1 1", "PUSH_INT 1 1", "EQ 0 0", "JUMP_IF_FALSE 14 0", "BREAK_JUMP 14 8", "JUMP 8 0",
          "HALT 0 0"}},
        {"a definition nested in a body does not take the outer body's locals for globals",
         "#f outer(a)\n #f inner()\n  a = 2\n #ef\n a = 3\n#ef\n#f later()\n a = 4\n#ef",
         {"JUMP 4 0", "PUSH_INT 2 3", "STORE 0 0 local", "RETURN_VOID 0 0",
          "JUMP 8 0", "PUSH_INT 3 5", "STORE 0 0 local", "RETURN_VOID 0 0",
          "JUMP 12 0", "PUSH_INT 4 8", "STORE 0 0 local", "RETURN_VOID 0 0", "HALT 0 0"}},
    });
}

// The key is the name, an underscore and the parameter count, so f(a) and f(a, b) live side by
// side as f_1 and f_2. A call forms its key the same way, from the number of arguments written.
TEST(CodegenFunctions, EntriesAreKeyedByNameAndArity) {
    Compiler compiler;
    std::string program = listing(
        compileProgram(compiler, "#f f(a)\n return a\n#ef\n#f f(a, b)\n return b\n#ef\n"
                              "#f g()\n#ef\n#f g()\n write 1\n#ef\nwrite f(1), f(1, 2)"));
    // An entry's address is the index after its JUMP: f_1 jumps at 0 and starts at 1, f_2 jumps at
    // 4 and starts at 5, and the second g jumps at 10 and starts at 11.
    expectEntry(compiler, "f_1", 1, {"a"}, {0}, 1);
    expectEntry(compiler, "f_2", 5, {"a", "b"}, {0, 1}, 2);
    // Defining g_0 again replaces its entry; the old body stays in place.
    expectEntry(compiler, "g_0", 11, {}, {}, 0);
    // The four bodies take 4 + 4 + 2 + 4 = 14 instructions, so the unit's first PUSH_INT sits at
    // index 14, where the last JUMP lands.
    EXPECT_EQ(compiler.bodiesEnd, 14u); // the function bodies, before the unit's code
    EXPECT_EQ(numbered({"JUMP 4 0", "LOAD 0 2 local a", "RETURN 0 0", "RETURN_VOID 0 0",
                        "JUMP 8 0", "LOAD 1 5 local b", "RETURN 0 0", "RETURN_VOID 0 0",
                        "JUMP 10 0", "RETURN_VOID 0 0",
                        "JUMP 14 0", "PUSH_INT 1 10", "WRITE 1 10", "RETURN_VOID 0 0",
                        "PUSH_INT 1 12", "CALL 'f_1' 12", "PUSH_INT 1 12", "PUSH_INT 2 12", "CALL 'f_2' 12",
                        "WRITE 2 12", "HALT 0 0"}),
              program);
}

TEST(CodegenFunctions, EntryLocalCountCoversAliasesParametersAndLocals) {
    Compiler compiler;
    compileText(compiler, "x = 1 alias r\n#f f(a, b)\n t = a\n u = b\n#ef");
    // The alias copy r takes slot 0, the parameters 1 and 2, and the new names t and u 3 and 4,
    // which makes 5 locals.
    expectEntry(compiler, "f_2", 1, {"a", "b"}, {1, 2}, 5);
    // The body's slot state is given back: the next global is slot 1.
    EXPECT_EQ(compiler.globals.nextSlot, 1);
    // A Compiler lives on across units, so both fields must be back at their top-level values
    // before the next one.
    EXPECT_FALSE(compiler.inFunction);
    EXPECT_TRUE(compiler.localNames.empty());
}

TEST(CodegenFunctions, MethodsAreKeyedByChainAndMethodWithoutAliasCopies) {
    // A method's key is the chain with its :n mark and the method name. It has no parameter count,
    // unlike a function's key.
    Compiler compiler;
    std::string program =
        listing(compileProgram(compiler, "v = 1 alias w\ncar:n:speak(x)\n write x\n;\ncar2:speak(5)\n"
                                      "cars[2]:speak(7)"));
    // The alias w exists at the top level, yet x has slot 0 and the count is 1. In a plain
    // function the copy of w would take slot 0 and x slot 1.
    expectEntry(compiler, "car:n:speak", 1, {"x"}, {0}, 1);
    // In the indexed call the argument 7 is pushed before the index 2, so the index ends up on
    // top.
    EXPECT_EQ(numbered({"JUMP 4 0", "LOAD 0 3 local x", "WRITE 1 3", "RETURN_VOID 0 0",
                        "PUSH_INT 1 1", "STORE 0 0 v", "ALIAS 'w|v' 0",
                        "PUSH_INT 5 5", "METHOD_CALL 'car2|speak' 0",
                        "PUSH_INT 7 6", "PUSH_INT 2 6", "METHOD_CALL_INDEXED 'cars|speak' 0", "HALT 0 0"}),
              program);
}

// ---- Modifiers.

TEST(CodegenFunctions, ModifiedCallsHookRegisteredModifiersInOrderAndReverse) {
    // For [a, b] the hooks marked 0 come in written order ahead of the arguments, and those marked
    // 1 in reverse order after the call, so the modifiers nest around it. A name not registered at
    // that point, such as nope, gets no hook.
    Compiler compiler;
    std::string program = listing(
        compileProgram(compiler, "g(1)[late]\n#m a()\n before: write 1\n after: write 2\n#ef\n"
                              "#m b()\n after: write 3\n#ef\nf(1)[a, b]\nf(2)[b, nope, a]\n#m late()\n#ef"));
    // A modifier is laid out as JUMP, before part, RETURN_VOID, after part, RETURN_VOID. A part
    // left out keeps its RETURN_VOID, so both addresses still lead to code that returns.
    EXPECT_EQ(numbered({"JUMP 7 0", "PUSH_INT 1 3", "WRITE 1 3", "RETURN_VOID 0 0",
                        "PUSH_INT 2 4", "WRITE 1 4", "RETURN_VOID 0 0",
                        "JUMP 12 0", "RETURN_VOID 0 0", "PUSH_INT 3 7", "WRITE 1 7", "RETURN_VOID 0 0",
                        "JUMP 15 0", "RETURN_VOID 0 0", "RETURN_VOID 0 0",
                        // late was not yet defined when g(1)[late] was compiled
                        "PUSH_INT 1 1", "CALL 'g_1' 1",
                        "MODIFIER_HOOK 'a' 0", "MODIFIER_HOOK 'b' 0", "PUSH_INT 1 9",
                        "CALL 'f_1' 9", "MODIFIER_HOOK 'b' 1", "MODIFIER_HOOK 'a' 1",
                        "MODIFIER_HOOK 'b' 0", "MODIFIER_HOOK 'a' 0", "PUSH_INT 2 10",
                        "CALL 'f_1' 10", "MODIFIER_HOOK 'a' 1", "MODIFIER_HOOK 'b' 1",
                        "HALT 0 0"}),
              program);
    // Asserted first because at() throws on a missing key.
    ASSERT_EQ(compiler.built.modifiers.count("a"), 1u);
    // The JUMP of a is at 0 and its before part fills 1 to 3, so the after part starts at 4.
    EXPECT_EQ(compiler.built.modifiers.at("a").beforeAddress, 1);
    EXPECT_EQ(compiler.built.modifiers.at("a").afterAddress, 4);
    // The JUMP of b is at 7. Its absent before part is the single return at 8, and the after part
    // follows at 9.
    EXPECT_EQ(compiler.built.modifiers.at("b").beforeAddress, 8);
    EXPECT_EQ(compiler.built.modifiers.at("b").afterAddress, 9);
}

TEST(CodegenFunctions, ModifierPartsUseTopLevelSlotsAndTheirOwnLoops) {
    // Unlike a function body, a modifier part stores to global slots: k keeps slot 0 and the new
    // name j takes slot 1, without the local mark. The break in the before part has no loop of its
    // own, so the store to j is followed directly by RETURN_VOID. The break after the definition
    // belongs to the outer loop and jumps to HALT at 15.
    expectPrograms({
        {"a modifier in a loop body: globals for its names, no placeholder for its break",
         "k = 0\nrepeat (k == 0)\n #m m()\n  before: k = 1\n   j = 2\n   break\n #ef\n break\n;",
         {"JUMP 7 0", "PUSH_INT 1 4", "STORE 0 0 k", "PUSH_INT 2 5", "STORE 1 0 j", "RETURN_VOID 0 0",
          "RETURN_VOID 0 0",
          "PUSH_INT 0 1", "STORE 0 0 k", "LOAD 0 2 k", "PUSH_INT 0 2", "EQ 0 0", "JUMP_IF_FALSE 15 0",
          "BREAK_JUMP 15 8", "JUMP 9 0", "HALT 0 0"}},
    });
}

// ---- Calls and built-in words.

TEST(CodegenFunctions, BuiltinWordsCompileToTheirOpcodes) {
    // With two arguments adr pushes the value first and sets the flag: adr(p, 5) is PUSH_INT 5,
    // then ADDRESS_OF on p's slot 1. A value is compiled before its target gets a slot, so in d =
    // adr(z) the new name z takes local slot 3 and d takes 4. A bound left out of fetch is pushed
    // as 0. The operand of FILE_CLEAR is 1 when a second argument was pushed, else 0.
    expectPrograms({
        {"adr takes the variable's slot, and with a value stores through it",
         "x = 1\nwrite adr(x)\np = adr(x)\nadr(p, 5)\nwrite val(p)\nadr(3, 5)",
         {"PUSH_INT 1 1", "STORE 0 0 x", "ADDRESS_OF 0 2", "WRITE 1 2", "ADDRESS_OF 0 3", "STORE 1 0 p",
          "PUSH_INT 5 4", "ADDRESS_OF 1 4 flag", "LOAD 1 5 p", "VAL 0 0", "WRITE 1 5",
          // not a variable: its (empty) name is used anyway
          "PUSH_INT 5 6", "ADDRESS_OF 2 6 flag", "HALT 0 0"}},
        {"adr in a body: locals, globals, and an unknown name as a new local",
         "g = 1\n#f f(a)\n b = adr(a)\n c = adr(g)\n d = adr(z)\n adr(b, 7)\n#ef",
         {"JUMP 10 0", "ADDRESS_OF 0 3 local", "STORE 1 0 local", "ADDRESS_OF 0 4", "STORE 2 0 local",
          "ADDRESS_OF 3 5 local", "STORE 4 0 local", "PUSH_INT 7 6", "ADDRESS_OF 1 6 local flag",
          "RETURN_VOID 0 0", "PUSH_INT 1 1", "STORE 0 0 g", "HALT 0 0"}},
        {"file words",
         "h = create(\"f.txt\")\nwrite read(h, \"l\")\nplus(h, \"x\", \"a\")\nwrite eof(h)\n"
         "clear(h)\nclear(h, 2)\nclose(h)",
         {"PUSH_STRING 'f.txt' 0", "FILE_CREATE 0 1", "STORE 0 0 h",
          "LOAD 0 2 h", "PUSH_STRING 'l' 0", "FILE_READ 0 2", "WRITE 1 2",
          "LOAD 0 3 h", "PUSH_STRING 'x' 0", "PUSH_STRING 'a' 0", "FILE_PLUS 0 3",
          "LOAD 0 4 h", "FILE_EOF 0 4", "WRITE 1 4",
          "LOAD 0 5 h", "FILE_CLEAR 0 5",
          "LOAD 0 6 h", "PUSH_INT 2 6", "FILE_CLEAR 1 6",
          "LOAD 0 7 h", "FILE_CLOSE 0 7", "HALT 0 0"}},
        {"fetch always hands the machine a handle, two bounds and the text",
         "h = 1\nwrite fetch(h, \"a\")\nwrite fetch(h, 2, \"a\")\nwrite fetch(h, 2, 3, \"a\")",
         {"PUSH_INT 1 1", "STORE 0 0 h",
          "LOAD 0 2 h", "PUSH_INT 0 0", "PUSH_INT 0 0", "PUSH_STRING 'a' 0", "FILE_FETCH 0 2", "WRITE 1 2",
          "LOAD 0 3 h", "PUSH_INT 2 3", "PUSH_INT 0 0", "PUSH_STRING 'a' 0", "FILE_FETCH 0 3", "WRITE 1 3",
          "LOAD 0 4 h", "PUSH_INT 2 4", "PUSH_INT 3 4", "PUSH_STRING 'a' 0", "FILE_FETCH 0 4", "WRITE 1 4",
          "HALT 0 0"}},
        {"JSON words: the chain name comes from the literal or the name as written",
         "parseJson(\"cfg\", \"{}\")\nwrite toJson(cfg)\njsonpretty(t)",
         {"PUSH_STRING 'cfg' 0", "PUSH_STRING '{}' 0", "PARSE_JSON 0 1", "TO_JSON 'cfg' 2", "WRITE 1 2",
          "LOAD * 3 t", "JSON_PRETTY 0 3", "HALT 0 0"}},
    });
}

TEST(CodegenFunctions, AdrWithANonVariableTargetSaysSoDirectly) {
    Compiler compiler;
    // The capture must exist before compiling, because the message is written during compileText.
    StreamCapture capture;
    compileText(compiler, "x = 1\nadr(x, 2)\nadr(\"x\", 2)");
    // The whole error output is compared, so this also shows that adr(x, 2) prints nothing and the
    // literal is reported once.
    EXPECT_EQ(capture.err(), SYN + "adr() first argument must be a variable name.\n");
    EXPECT_FALSE(compiler.hadCompileError); // the unit still runs
}

TEST(CodegenFunctions, CallsOfAttachedFunctionsFollowTheirOwner) {
    Compiler compiler;
    // The owner tables are filled by hand, so no file has to be attached. The value __conflict__
    // marks a name that cannot be tied to one owner.
    compiler.functionOwner["g"] = "lib";
    compiler.functionOwner["f"] = "__conflict__";
    // The owner goes before the name and the argument count after it: g(1) becomes lib.g_1 and
    // g_2(5) becomes lib.g_2_1. h has no owner and stays h_2.
    std::string program =
        listing(compileProgram(compiler, "g(1)\ng_2(5)\nh(1, 2)"));
    // g_2 is a renamed inclusion of g: it belongs to g's owner.
    EXPECT_EQ(numbered({"PUSH_INT 1 1", "CALL 'lib.g_1' 1", "PUSH_INT 5 2", "CALL 'lib.g_2_1' 2",
                        "PUSH_INT 1 3", "PUSH_INT 2 3", "CALL 'h_2' 3", "HALT 0 0"}),
              program);

    StreamCapture capture;
    EXPECT_TRUE(compileText(compiler, "write 1\nf(1)").empty());
    EXPECT_TRUE(compiler.hadCompileError);
    EXPECT_EQ(capture.err(), invalidSyntax(2, "Ambiguous function 'f'. Use alias to specify."));
}

// ---- Chains.

TEST(CodegenChains, DeclarationsAccessAndBuiltins) {
    // Values are pushed first and their count last: two people with two fields give PUSH_INT 4,
    // and grid, which has no values, gives 0. A nested key is flattened, so pos(x, y) becomes
    // pos:x,pos:y. An indexed store pushes the value, then the index: nums:n[1] = 5 pushes 5, then
    // 1.
    expectPrograms({
        {"declarations: values, their count, and the keys after the bar",
         "people:n (name, age) = (bob, 30), (ann, 25)\nnums:n = 1, 2, 3\ngrid:n (pos(x, y), tag)\n"
         "write nums:n\nnums:n[1] = 5",
         {"LOAD * 1 bob", "PUSH_INT 30 1", "LOAD * 1 ann", "PUSH_INT 25 1", "PUSH_INT 4 0",
          "CHAIN_DEFINE 'people|name,age' 0",
          "PUSH_INT 1 2", "PUSH_INT 2 2", "PUSH_INT 3 2", "PUSH_INT 3 0", "CHAIN_DEFINE 'nums|' 0",
          "PUSH_INT 0 0", "CHAIN_DEFINE 'grid|pos:x,pos:y,tag' 0",
          "CHAIN_PRINT 'nums' 0",
          "PUSH_INT 5 5", "PUSH_INT 1 5", "CHAIN_SET_INDEX 'nums' 5", "HALT 0 0"}},
        {"write of one element prints that element, not the whole chain",
         "write nums:n[2]",
         {"PUSH_INT 2 1", "CHAIN_GET_INDEX 'nums' 1", "WRITE 1 1", "HALT 0 0"}},
        {"members, element fields and method calls",
         "car:speed = 5\nwrite car:speed\npeople[1]:age = 31\nwrite people[1]:age\n"
         "people[2]:greet(1)\ncar2:honk(3, 4)",
         {"PUSH_INT 5 1", "DEFINE_NAMED 'car:speed' 0", "CHAIN_GET_FIELD 'car:speed' 0", "WRITE 1 2",
          "PUSH_INT 31 3", "PUSH_INT 1 3", "CHAIN_SET_INDEX_FIELD 'people|age' 0",
          "PUSH_INT 1 4", "CHAIN_GET_INDEX_FIELD 'people|age' 0", "WRITE 1 4",
          "PUSH_INT 1 5", "PUSH_INT 2 5", "METHOD_CALL_INDEXED 'people|greet' 0",
          "PUSH_INT 3 6", "PUSH_INT 4 6", "METHOD_CALL 'car2|honk' 0", "HALT 0 0"}},
        {"chain built-ins",
         "write len(nums)\nmerge(a, b)\nwrite join(c, \"-\")\nself(nums, 4, 5)\nwrite contains(nums)\n"
         "write CMAX(nums)\nsort(nums)",
         {"CHAIN_LEN 'nums' 1", "WRITE 1 1", "CHAIN_MERGE 'a|b' 2",
          "PUSH_STRING '-' 0", "CHAIN_JOIN 'c' 3", "WRITE 1 3",
          "PUSH_INT 4 4", "PUSH_INT 5 4", "PUSH_INT 2 0", "CHAIN_REASSIGN 'nums' 0",
          "CHAIN_CONTAINS 'nums' 5", "WRITE 1 5", "CHAIN_MAX 'nums' 6", "WRITE 1 6",
          "CHAIN_SORT 'nums' 7", "HALT 0 0"}},
    });
}

TEST(CodegenChains, DeclarationsDeclareTheirElementNames) {
    Compiler compiler;
    compileText(compiler, "people:n (name, age) = (bob, 30), (ann, 25)");
    // Element names are numbered by value from 1, not by row: two rows of two fields give people1
    // to people4.
    for (const char* name : {"people1", "people2", "people3", "people4"}) {
        EXPECT_EQ(compiler.declaredNames.count(name), 1u) << name;
    }
    EXPECT_EQ(compiler.declaredNames.count("people5"), 0u);
}

TEST(CodegenChains, QueriesRunSubroutinesBehindAJump) {
    // A query block is a small subroutine ending in RETURN_VOID. CHAIN_QUERY holds the address of
    // the value block and that of the filter block, or -1 without a filter. In the second query
    // the JUMP 18 at index 11 skips the value block at 12 and the filter block at 14. In the
    // function case the block would start at 2 if b stood alone, and the two instructions of a
    // move it to 4.
    expectPrograms({
        {"a value block, then a value and a filter block; as the only value of a declaration",
         "nums:n = 1, 2\nwrite exe(nums:n, nums * 2)\nwrite exe(nums:n, i, nums > 1)\n"
         "doubled:n = exe(nums:n, nums * 2)",
         {"PUSH_INT 1 1", "PUSH_INT 2 1", "PUSH_INT 2 0", "CHAIN_DEFINE 'nums|' 0",
          "JUMP 9 0", "LOAD 0 2 nums", "PUSH_INT 2 2", "MUL 0 0", "RETURN_VOID 0 0",
          "CHAIN_QUERY 'nums|nums' 5 -1", "WRITE_VALUES 0 2",
          "JUMP 18 0", "LOAD * 3 i", "RETURN_VOID 0 0", "LOAD 0 3 nums", "PUSH_INT 1 3", "GT 0 0",
          "RETURN_VOID 0 0", "CHAIN_QUERY 'nums|nums' 12 14", "WRITE_VALUES 0 3",
          "JUMP 25 0", "LOAD 0 4 nums", "PUSH_INT 2 4", "MUL 0 0", "RETURN_VOID 0 0",
          "CHAIN_QUERY 'nums|nums' 21 -1", "CHAIN_DEFINE 'doubled|' 0", "HALT 0 0"}},
        {"a query in a body after another function: its block addresses move with the body, "
         "and the element variable is left to the machine to bind",
         "#f a()\n#ef\n#f b()\n write exe(nums:n, nums)\n#ef",
         {"JUMP 2 0", "RETURN_VOID 0 0",
          "JUMP 9 0", "JUMP 6 0", "LOAD * 4 nums", "RETURN_VOID 0 0", "CHAIN_QUERY 'nums|nums' 4 -1",
          "WRITE_VALUES 0 4", "RETURN_VOID 0 0", "HALT 0 0"}},
        {"an exe over plain variables is only its value expression",
         "r = 1\nexe(r, r * 2)",
         {"PUSH_INT 1 1", "STORE 0 0 r", "LOAD 0 2 r", "PUSH_INT 2 2", "MUL 0 0", "HALT 0 0"}},
    });
}

TEST(CodegenChains, ChainsOfAttachedFilesFollowTheirOwner) {
    Compiler compiler;
    // Chains have an owner table apart from functionOwner, with the same conflict mark and the
    // same dot after the owner.
    compiler.chainOwner["tools"] = "t";
    compiler.chainOwner["lib"] = "__conflict__";
    EXPECT_EQ(numbered({"CHAIN_PRINT 't.tools' 0", "HALT 0 0"}),
              listing(compileProgram(compiler, "write tools:n")));

    StreamCapture capture;
    EXPECT_TRUE(compileText(compiler, "write 1\nwrite lib:n").empty());
    EXPECT_EQ(capture.err(), invalidSyntax(2, "Ambiguous chain 'lib'. Use alias to specify."));
}

} // namespace
