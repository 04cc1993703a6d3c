// Parser: the trees source texts give, the diagnostics malformed input gives,
// and that no token sequence crashes or hangs it.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "parser/ast_dump.h"
#include "parser/parser.h"
#include "powers/power_manager.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// The outcome of one parse in a form that can be compared: the tree as text, everything written to
// the error stream, and the parser's error flag.
struct Parsed {
    std::string tree;
    std::string diagnostics;
    bool hadError = false;
};

// Parses statements until the end of input, the way the compilation driver
// does for the forms it leaves to parseStatement.
Parsed parseWith(Parser& parser, bool lines) {
    // Must exist before the first statement is parsed, since reports are written while parsing
    // goes on.
    StreamCapture capture;
    ASTNode* head = nullptr;
    ASTNode* tail = nullptr;
    while (!parser.atEnd()) {
        ASTNode* statement = parser.parseStatement();
        // A null result does not mean the end of the input. An empty or rejected statement, such
        // as const p:n = 1, gives no node while the cursor still moves on.
        if (!statement) continue;
        if (head)
            tail->next = statement;
        else
            head = statement;
        // One call can return several linked statements: a, b = 7 gives two stores. Walking to the
        // last one keeps the next link from overwriting the second store.
        for (tail = statement; tail->next; tail = tail->next) {}
    }
    return {dumpList(head, lines), capture.err(), parser.hadError};
}

// Parsed once over the whole token list and once reading the lexer as it
// goes, which keeps only a few tokens: both must build and say the same.
Parsed parseSource(const std::string& source, bool lines = false, PowerNames* powers = nullptr) {
    // Stands in when a test passes no powers, so no name counts as a power function.
    NoPowers none;
    Reporter reporter;
    Lexer listLexer(source, 1);
    std::vector<Token> tokens = listLexer.tokenize();
    Parser listParser(tokens, powers ? *powers : none, reporter);
    Parsed listed = parseWith(listParser, lines);

    // A second lexer is needed because tokenize() has used up the first. This one is handed to the
    // parser, which draws tokens from it as they are needed.
    Lexer streamLexer(source, 1);
    Parser streamParser(streamLexer, powers ? *powers : none, reporter);
    Parsed streamed = parseWith(streamParser, lines);
    // The message quotes only the first 60 characters, as some sources run to many thousands.
    EXPECT_EQ(streamed.tree, listed.tree) << source.substr(0, 60);
    EXPECT_EQ(streamed.diagnostics, listed.diagnostics) << source.substr(0, 60);
    EXPECT_EQ(streamed.hadError, listed.hadError) << source.substr(0, 60);
    // Either result would do, because a difference between the two has already failed the test.
    return listed;
}

// The line the syntax reporter prints, built from the catalogue entries the
// parser uses.
std::string syntaxLine(ErrCode code, int line, const std::string& detail) {
    // Maps an error code to the title and the hint that its report prints before and after the
    // detail. Several codes share the title Syntax Error, so only the hint tells them apart.
    static const std::map<ErrCode, std::pair<std::string, std::string>> catalogue = {
        {MISSING_SEMICOLON, {"Syntax Error", "Add a ';' at the end of the statement"}},
        {MISSING_PARENTHESES, {"Syntax Error", "Missing parentheses"}},
        {MISSING_OPERATOR, {"MISSING_OPERATOR", "Expected operator"}},
        {INVALID_SYNTAX, {"INVALID_SYNTAX", "Invalid syntax detected"}},
        {UNEXPECTED_TOKEN, {"Syntax Error", "Unexpected token"}},
    };
    // at() throws for a code that is not in the table, so a test that expects a new code needs an
    // entry here first.
    const auto& entry = catalogue.at(code);
    return syntaxReport(line, entry.first, detail, entry.second);
}

// A source and the dump of its tree. Statements are joined with "; ", an operation shows its
// operands in brackets, and _ marks a missing operand: x = a < gives STORE(x, LT(a, _)). Fields
// such as args and cond are named, and left out when empty.
struct TreeCase {
    const char* source;
    const char* tree;
};

// Besides the tree, every row must print nothing and leave the error flag clear. A source that is
// expected to report belongs in the diagnostics tests.
void expectTrees(const std::vector<TreeCase>& cases, PowerNames* powers = nullptr) {
    for (const TreeCase& c : cases) {
        Parsed parsed = parseSource(c.source, false, powers);
        EXPECT_EQ(parsed.tree, c.tree) << "source: " << c.source;
        EXPECT_EQ(parsed.diagnostics, "") << "source: " << c.source;
        EXPECT_FALSE(parsed.hadError) << "source: " << c.source;
    }
}

} // namespace

// Operators of one level group from the left, ^ included: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, or 64. A sign
// binds tighter than ^, so -a ^ 2 squares the negated value. Equality and ordering share one
// level. What an expression cannot take is not an error but the start of the next statement, as
// the rows with a left-over operand show. A closing ) or ] is accepted for the other, and f(1 2)
// has the same arguments as f(1, 2).
TEST(ParserTrees, Expressions) {
    expectTrees({
        {"x = 2 + 3 * 4 ^ 2", "STORE(x, ADD(2, MUL(3, POW(4, 2))))"},
        {"x = 2 ^ 3 ^ 2", "STORE(x, POW(POW(2, 3), 2))"},
        {"x = 10 - 4 - 3", "STORE(x, SUB(SUB(10, 4), 3))"},
        {"x = 8 / 4 % 3 * 2", "STORE(x, MUL(MOD(DIV(8, 4), 3), 2))"},
        {"x = a == b == c", "STORE(x, EQ(EQ(a, b), c))"},
        {"x = a != b <= c", "STORE(x, LE(NE(a, b), c))"},
        {"x = a > 1 && y", "STORE(x, AND(GT(a, 1), y))"},
        // The right operand of && is additive: "> 2" is left over and the 2
        // becomes a statement of its own.
        {"x = a > 1 && y > 2", "STORE(x, AND(GT(a, 1), y)); 2"},
        {"x = (a > 1) && (y >= 2)", "STORE(x, AND(GT(a, 1), GE(y, 2)))"},
        {"x = a || b && c", "STORE(x, OR(a, b)); BARE_NAME(c)"},
        {"x = a && b || c < d", "STORE(x, OR(AND(a, b), c)); BARE_NAME(d)"},
        {"x = -a ^ 2", "STORE(x, POW(NEGATE(a), 2))"},
        {"x = !a == b", "STORE(x, EQ(NOT(a), b))"},
        {"x = a <", "STORE(x, LT(a, _))"},
        {"x = 1.5 + true + \"s\" + maybe", "STORE(x, ADD(ADD(ADD(1.5, TRUE), \"s\"), MAYBE))"},
        {"x = (1 + 2]", "STORE(x, ADD(1, 2))"},
        {"x = user:Name? ", "STORE(x, INPUT(str=\"Name? \" vt=1))"},
        // Identifier factors.
        {"x = f(1, 2) + f(1 2) + f((a > 1))",
         "STORE(x, ADD(ADD(CALL(f args=[1, 2]), CALL(f args=[1, 2])), CALL(f args=[GT(a, 1)])))"},
        {"x = f(a, , b]", "STORE(x, CALL(f args=[a, b]))"},
        {"x = adr(y) + read(h 1) + jsonpretty(t)",
         "STORE(x, ADD(ADD(CALL(adr args=[y]), CALL(read args=[h, 1])), CALL(jsonpretty args=[t])))"},
        {"x = t[i + 1] y = t[1):f", "STORE(x, CHAIN_INDEX(t left=ADD(i, 1))); STORE(y, CHAIN_INDEX_FIELD(t names=[f] left=1))"},
        // Dotted names and chain forms.
        {"x = a.b(1 2) y = a.b z = a.b[2]",
         "STORE(x, CALL(a.b args=[1, 2])); STORE(y, a.b); STORE(z, CHAIN_INDEX(a.b left=2))"},
        {"x = people:n y = people:n[0]", "STORE(x, CHAIN_REF(people)); STORE(y, CHAIN_INDEX(people left=0))"},
        {"x = p:name : first:last", "STORE(x, CHAIN_MEMBER(p:name:first:last))"},
        // Chain functions.
        {"x = len(items) + merge(a, b) + join(c, sep)",
         "STORE(x, ADD(ADD(CHAIN_FUNC_CALL(len names=[items]), CHAIN_FUNC_CALL(merge names=[a, b])), "
         "CHAIN_FUNC_CALL(join names=[c] args=[sep])))"},
        {"x = contains(c, 1 + 2) y = indexOf(c, v) z = cmax(c)",
         "STORE(x, CHAIN_FUNC_CALL(contains names=[c] args=[ADD(1, 2)])); "
         "STORE(y, CHAIN_FUNC_CALL(indexOf names=[c] args=[v])); STORE(z, CHAIN_FUNC_CALL(chainMax names=[c]))"},
        {"x = self(c, 1, (2 3), 4)", "STORE(x, CHAIN_FUNC_CALL(self names=[c] args=[1, 2, 3, 4]))"},
        {"x = exe(r, r * 2)", "STORE(x, EXE(r names=[r] left=MUL(r, 2)))"},
    });
}

// Nothing separates statements; each ends where its own form can take no more. That makes commas
// significant: write nums:n[2], 1 prints two values, but write people:n, 2 ends at the chain and
// leaves 2 as a statement of its own. Likewise return takes no value from write 1, so the tree is
// RETURN and then 1.
TEST(ParserTrees, SimpleStatements) {
    expectTrees({
        {"x = 1 y = 2", "STORE(x, 1); STORE(y, 2)"},
        {"x = 5 alias y", "STORE(x, 5, alias y)"},
        // An expression statement keeps its right operand; the successor is linked apart.
        {"5 + 1 write 2", "ADD(5, 1); WRITE(2)"},
        {"write a + b, c", "WRITE(ADD(a, b), c)"},
        {"write people:n, 2", "WRITE(CHAIN_REF(people)); 2"},
        {"write nums:n[2], 1", "WRITE(CHAIN_INDEX(nums left=2), 1)"},
        {"write a[1], b", "WRITE(CHAIN_INDEX(a left=1)); BARE_NAME(b)"},
        {"write 1, ) write", "WRITE(1); WRITE()"},
        {"writes a, \"b\" 3 ; write 1", "WRITES(args=[a, \"b\", 3]); WRITE(1)"},
        {"writes write 1", "WRITES; WRITE(1)"},
        {"return a + 1", "RETURN(left=ADD(a, 1))"},
        {"return write 1", "RETURN; 1"},
        {"info x info write ; info If info people:n", "INSPECT_VAR(x); INSPECT_COMMAND(write); INSPECT_COMMAND(If); INSPECT_CHAIN(people)"},
        {"info 5", "0; 5"},
        {"info cls info when info exe info load info loader", "INSPECT_COMMAND(cls); INSPECT_COMMAND(when); INSPECT_COMMAND(exe); INSPECT_COMMAND(load); INSPECT_VAR(loader)"},
        {"const k = 5 * 2", "STORE const(k, MUL(5, 2))"},
        {"attach \"lib.mrk\" as m attach \"b.mrk\"", "ATTACH(lib.mrk names=[m]); ATTACH(b.mrk)"},
        {"include \"f.mrk\" only a, b include \"g.mrk\" except a include \"h.mrk\"",
         "INCLUDE(f.mrk str=\"only\" vt=1 names=[a, b]); INCLUDE(g.mrk str=\"except\" vt=1 names=[a]); INCLUDE(h.mrk vt=1)"},
        {"dealias x clear cls break continue", "DEALIAS(x); CLEAR_SCREEN; CLEAR_SCREEN; BREAK; CONTINUE"},
        {"x", "BARE_NAME(x)"},
        {"p -> a, b", "POINTER(p names=[a, b])"},
        {"f(1)[m1, m2 m3]", "MODIFIED_CALL(f names=[m1, m2, m3] left=CALL(f args=[1]))"},
        {"f(a b) g()", "CALL(f args=[a, b]); CALL(g)"},
        {"a.b(1 2) a.b = 3 a.b[1] = 2", "CALL(a.b args=[1, 2]); STORE(a.b, 3); CHAIN_INDEX_ASSIGN(a.b left=1 value=2)"},
        {"exe(people:n, x, y > 1)", "EXE(people chain left=x cond=GT(y, 1))"},
        {"exe((a, b c), a + b)", "EXE(names=[a, b, c] left=ADD(a, b))"},
    });
}

// Every form here is turned into plain stores, so there are no separate node kinds for ++, += or
// lists. A single value is repeated for all names. A range of names runs through the letters and
// then starts again with a number: y--b1 is y, z, a1, b1. A range of values needs integers on both
// sides: 1--3 is 1, 2, 3, while x--1 stops after x and leaves the 1 behind.
TEST(ParserTrees, Assignments) {
    expectTrees({
        {"n++ m--", "STORE(n, ADD(n, 1)); STORE(m, SUB(m, 1))"},
        {"n += 2 n -= x * 2", "STORE(n, ADD(n, 2)); STORE(n, SUB(n, MUL(x, 2)))"},
        // A name after "--" makes it a name range, not a decrement.
        {"m-- n = 1", "STORE(m, 1); STORE(n, 1)"},
        {"a, b, c = 1, 2, 3", "STORE(a, 1); STORE(b, 2); STORE(c, 3)"},
        {"a, b = 7", "STORE(a, 7); STORE(b, 7)"},
        {"a--c = 1--3", "STORE(a, 1); STORE(b, 2); STORE(c, 3)"},
        {"a--c = 0", "STORE(a, 0); STORE(b, 0); STORE(c, 0)"},
        {"y--b1 = 0", "STORE(y, 0); STORE(z, 0); STORE(a1, 0); STORE(b1, 0)"},
        {"a--b, x = 4--5, \"s\"", "STORE(a, 4); STORE(b, 5); STORE(x, \"s\")"},
        {"a, b = x--1", "STORE(a, x); STORE(b, x); 1"},
    });
    // One value for several names is one node shared by every store.
    Lexer lexer("a, b, c = 0", 1);
    std::vector<Token> tokens = lexer.tokenize();
    Parser parser(tokens);
    ASTNode* first = parser.parseStatement();
    // Checks the three links in order before they are followed, so a short list fails here and
    // does not crash below.
    ASSERT_TRUE(first && first->next && first->next->next);
    // Compares addresses because the dump prints a shared node just like three equal ones. Code
    // that changes the value node of one store changes it for all of them.
    EXPECT_EQ(first->left, first->next->left);
    EXPECT_EQ(first->left, first->next->next->left);
    // A store uses only its left operand, so the value hangs on the left and the right stays null.
    EXPECT_EQ(first->right, nullptr);
}

// Rows of values are flattened into one list: two fields with (bob, 30), (ann, 25) give four args,
// and only the number of names tells where a row ends. Nested field groups become joined names,
// a(b, c) giving a:b and a:c. Commas are required between the values here, so nums:n = 1 2 defines
// one element and leaves the 2. A member followed by neither = nor ( is an ordinary expression, as
// in dog:name + 1.
TEST(ParserTrees, ChainStatements) {
    expectTrees({
        {"people:n (name, age) = (bob, 30), (ann, 25)", "CHAIN_DEFINE(people names=[name, age] args=[bob, 30, ann, 25])"},
        {"m:n (a(b, c), d)", "CHAIN_DEFINE(m names=[a:b, a:c, d])"},
        {"nums:n = 1, 2 + 3, ((4 5) 6)", "CHAIN_DEFINE(nums args=[1, ADD(2, 3), 4, 5, 6])"},
        {"nums:n = 1 2", "CHAIN_DEFINE(nums args=[1]); 2"},
        {"items:n", "CHAIN_DEFINE(items)"},
        {"nums:n[1] = 5 nums:n[i):f = 6", "CHAIN_INDEX_ASSIGN(nums left=1 value=5); CHAIN_INDEX_FIELD_ASSIGN(nums names=[f] left=i value=6)"},
        {"x[1] = 2 a[1) = 2", "CHAIN_INDEX_ASSIGN(x left=1 value=2); CHAIN_INDEX_ASSIGN(a left=1 value=2)"},
        {"x[0]:f = 3 x[0]:speak(3 4)", "CHAIN_INDEX_FIELD_ASSIGN(x names=[f] left=0 value=3); INDEXED_METHOD_CALL(x names=[speak] left=0 args=[3, 4])"},
        {"people:age = 3 dog:speak(1, 2)", "CHAIN_MEMBER_ASSIGN(people:age left=3); METHOD_CALL(dog:speak args=[1, 2])"},
        {"dog:name + 1", "ADD(CHAIN_MEMBER(dog:name), 1)"},
        {"len(c)", "CHAIN_FUNC_CALL(len names=[c])"},
    });
}

// Blocks end with ';' or, for functions and modifiers, with #ef. An else if on the same line
// shares the ';' of the first if. A range has defaults: i to 10 starts at 1 with step 1, and i to
// (3) sets only the start and has no limit. A case label directly followed by another keeps an
// empty body. A modifier's before part is stored as the body and its after part separately. Inside
// a chain method #ef does not close anything; only the ';' does.
TEST(ParserTrees, Blocks) {
    expectTrees({
        {"if x > 1 write \"a\" else write \"b\" ;", "IF(cond=GT(x, 1) then={WRITE(\"a\")} else={WRITE(\"b\")})"},
        {"if a > 1 write 1 else if a > 0 write 2 else write 3 ; write 4",
         "IF(cond=GT(a, 1) then={WRITE(1)} else={IF(cond=GT(a, 0) then={WRITE(2)} else={WRITE(3)})}); WRITE(4)"},
        // An if on a later line than its else is complete with its own ';'.
        {"if a write 1 else\nif b write 2 ; ;", "IF(cond=a then={WRITE(1)} else={IF(cond=b then={WRITE(2)})})"},
        {"if ready() write 1 ; if !x ; if (a > 1) && (b > 2) x = 1 ;",
         "IF(cond=CALL(ready) then={WRITE(1)}); IF(cond=NOT(x)); IF(cond=AND(GT(a, 1), GT(b, 2)) then={STORE(x, 1)})"},
        // The stores of a multi-assignment are consecutive statements of the block.
        {"if x a, b = 1, 2 write a ;", "IF(cond=x then={STORE(a, 1); STORE(b, 2); WRITE(a)})"},
        {"repeat i to 10 write i ;", "REPEAT_RANGE(iterator=i start=1 limit=10 step=1 body={WRITE(i)})"},
        {"repeat i to (10, 1, -1) write i ;", "REPEAT_RANGE(iterator=i start=10 limit=1 step=NEGATE(1) body={WRITE(i)})"},
        {"repeat i to (3) ;", "REPEAT_RANGE(iterator=i start=3 step=1)"},
        {"repeat (n < 10) n++ ;", "REPEAT_WHILE(cond=LT(n, 10) body={STORE(n, ADD(n, 1))})"},
        {"check n 1: write a 2-5: write b \"x\": write c end: write d ;",
         "CHECK(left=n args=[1(body={WRITE(a)}), range(int=2 right=5 body={WRITE(b)}), "
         "\"x\"(body={WRITE(c)}), default(body={WRITE(d)})])"},
        {"check n 1: 2: write b ; write 3", "CHECK(left=n args=[1, 2(body={WRITE(b)})]); WRITE(3)"},
        {"when: a = 1 then done: write a ;", "WHEN(body={STORE(a, 1)} args=[THEN_CLAUSE(done body={WRITE(a)})])"},
        {"when: a = 1 ) then: write 1 then x: ;", "WHEN(body={STORE(a, 1)} args=[THEN_CLAUSE(body={WRITE(1)}), THEN_CLAUSE(x)])"},
        {"#f add(a, b) return a + b #ef", "FUNC_DEF(add names=[a, b] body={RETURN(left=ADD(a, b))})"},
        {"#f add(a b) if a write b ; #ef #f g() #ef",
         "FUNC_DEF(add names=[a, b] body={IF(cond=a then={WRITE(b)})}); FUNC_DEF(g)"},
        {"#m log() before: write \"in\" after: write \"out\" #ef", "MODIFIER_DEF(log after={WRITE(\"out\")} body={WRITE(\"in\")})"},
        {"#m log() after: write \"out\" #ef #m m() #ef", "MODIFIER_DEF(log after={WRITE(\"out\")}); MODIFIER_DEF(m)"},
        {"dog:n:speak(times) write times ;", "METHOD_DEF(dog:n:speak names=[times] body={WRITE(times)})"},
        {"d:n:m() write 1 #ef write 2 ;", "METHOD_DEF(d:n:m body={WRITE(1); WRITE(2)})"},
    });
}

// Kinds that carry their instruction in `op` besides OPERATION.
TEST(ParserTrees, StatementOps) {
    // The wanted kind and instruction of the first statement. The dump does not show op on its
    // own, so these are read from the node.
    struct Case { const char* source; NodeType type; Op op; };
    const Case cases[] = {
        {"info x", NodeType::INSPECT_VAR, Op::INSPECT_VAR},       {"info write", NodeType::INSPECT_COMMAND, Op::INSPECT_COMMAND},
        {"info c:n", NodeType::INSPECT_CHAIN, Op::INSPECT_CHAIN}, {"cls", NodeType::CLEAR_SCREEN, Op::CLEAR_SCREEN},
        {"writes 1", NodeType::WRITES, Op::WRITE_LIST},            {"user:?", NodeType::INPUT, Op::INPUT},
        {"x = 1", NodeType::OPERATION, Op::STORE},                 {"write 1", NodeType::OPERATION, Op::WRITE},
    };
    for (const Case& c : cases) {
        Lexer lexer(c.source, 1);
        std::vector<Token> tokens = lexer.tokenize();
        Parser parser(tokens);
        ASTNode* node = parser.parseStatement();
        // The two checks below read the node, so a null result must end the test here.
        ASSERT_NE(node, nullptr) << c.source;
        EXPECT_EQ(node->type, c.type) << c.source;
        // For OPERATION the kind alone says too little: a store and a write share it and differ
        // only in op.
        EXPECT_EQ(node->op, c.op) << c.source;
    }
}

TEST(ParserTrees, Lines) {
    struct Case { const char* source; const char* tree; };
    const Case cases[] = {
        // Plain, dotted and const stores carry no line; x++ and x += carry the statement's.
        {"\nx = !a\nx++\ny += 2", "STORE(x, NOT(a@2)); STORE@3(x, ADD@3(x@3, 1@3)); STORE@4(y, ADD@4(y@4, 2@4))"},
        {"x = 1 +\n2 >\n3", "STORE(x, GT@2(ADD@1(1@1, 2@2), 3@3))"},
        // The check node takes the line of its subject.
        {"check\nn 1: ;", "CHECK@2(left=n@2 args=[1@2])"},
        {"if x\n;", "IF@1(cond=x@1)"},
        {"repeat i to\n5 ;", "REPEAT_RANGE@1(iterator=i start=1@1 limit=5@2 step=1@1)"},
        {"exe(\nr, 1)", "EXE@2(r names=[r] left=1@2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSource(c.source, true).tree, c.tree) << c.source;
}

// Calls of registered power functions, decided when the call is parsed.
// The powers a session would have after loading mathpower, which registered
// sqrt, query and read.
class KnownPowers final : public PowerNames {
public:
    // read is known here as a power function, yet the tests expect read(h) to stay an ordinary
    // CALL: the built-in name wins over a power of the same name.
    bool isFunction(const std::string& name) const override {
        return name == "sqrt" || name == "query" || name == "read";
    }
    // Makes info mathpower an inspection of a command, while any other unknown name is inspected
    // as a variable.
    bool isLoaded(const std::string& power) const override { return power == "mathpower"; }
    // Loading changes nothing, so the known names stay the same for the whole test.
    void load(const std::string&) override {}
};

// Gives each test its own set of known powers, since GoogleTest builds a new fixture object for
// every test.
class ParserPowers : public ::testing::Test {
protected:
    KnownPowers powers;
};

// Where a call stands changes how it is read. In an expression sqrt(1 2) takes both arguments, but
// as a statement it stops at the missing comma and the 2 is left over. The whole dotted name is
// looked up, so a.sqrt(1) is a normal call even though sqrt is a power function.
TEST_F(ParserPowers, CallsAndInfo) {
    expectTrees({
        // A power call as a statement prints its result, unless its name is a void one.
        {"sqrt(2, 3)", "WRITE(POWER_CALL(sqrt args=[2, 3]))"},
        {"query(1)", "POWER_CALL(query args=[1])"},
        // Power arguments need commas: the list ends at the 2 and the ')' is left.
        {"sqrt(1 2) x", "WRITE(POWER_CALL(sqrt args=[1])); 2; BARE_NAME(x)"},
        {"sqrt(1)[m]", "MODIFIED_CALL(sqrt names=[m] left=POWER_CALL(sqrt args=[1]))"},
        {"x = sqrt(1 2) + a.sqrt(1) + read(h)", "STORE(x, ADD(ADD(POWER_CALL(sqrt args=[1, 2]), CALL(a.sqrt args=[1])), CALL(read args=[h])))"},
        {"info mathpower info other", "INSPECT_COMMAND(mathpower); INSPECT_VAR(other)"},
    }, &powers);
    EXPECT_EQ(parseSource("\nsqrt(\n2)", true, &powers).tree, "WRITE@2(POWER_CALL@2(sqrt args=[2@3]))");
}

TEST(ParserDiagnostics, MalformedInput) {
    // One expected report. The detail is compared exactly, so the leading space that some messages
    // have belongs to it.
    struct Report { ErrCode code; int line; const char* detail; };
    struct Case {
        const char* source;
        std::vector<Report> reports;
        // Kept apart from the reports because many of them are not fatal: the parser recovers and
        // the flag stays false. A row may also have no report at all, such as a lone if x at the
        // end of the input.
        bool hadError;
    };
    const std::vector<Case> cases = {
        // Operators without a right operand: at the operator's line, and fatal.
        {"x = 3 +", {{MISSING_OPERATOR, 1, "Expected expression after '+' or '-'"}}, true},
        {"x = 3\n-", {{MISSING_OPERATOR, 2, "Expected expression after '+' or '-'"}}, true},
        {"x = 3 * ;", {{MISSING_OPERATOR, 1, "Expected expression after '*'"}}, true},
        {"x = 3 / write", {{MISSING_OPERATOR, 1, "Expected expression after '/'"}}, true},
        {"x = 3 %", {{MISSING_OPERATOR, 1, "Expected expression after '%'"}}, true},
        {"x = 2\n^", {{MISSING_OPERATOR, 2, "Expected expression after '^'"}}, true},
        // consume(type) and consume(type, message).
        {"x = read 5)", {{UNEXPECTED_TOKEN, 1, "5"}}, false},
        {"x = len items)", {{INVALID_SYNTAX, 1, "Expected '(' after chain function"}}, false},
        {"x = len(a, b)", {{INVALID_SYNTAX, 1, "Expected ')'"}}, false},
        // if.
        {"if x + 1 write x ; write 2", {{INVALID_SYNTAX, 1, " after 'if x + 1 '"}}, false},
        {"if x = 1 write x ;", {{INVALID_SYNTAX, 1, " after 'if x '"}}, false},
        {"if a > 1 && b > 2 write 1 ;", {{INVALID_SYNTAX, 1, " after 'if a > 1 && b '"}}, false},
        {"if - write 1 ;", {{INVALID_SYNTAX, 1, " after 'if - '"}}, false},
        {"if \"s\" + 1 ;", {{INVALID_SYNTAX, 1, " after 'if s + 1 '"}}, false},
        {"if x write 1 ) write 2", {{MISSING_SEMICOLON, 1, ""}}, false},
        {"if x\nwrite 1", {{MISSING_SEMICOLON, 2, ""}}, true},
        {"if x", {}, false},
        // repeat.
        {"repeat (x && y) write 1 ;", {{MISSING_OPERATOR, 1, "condition operator"}}, false},
        {"repeat (n < 10 write n ;", {{MISSING_PARENTHESES, 1, "repeat condition"}}, false},
        {"repeat i to ; write 1", {{MISSING_OPERATOR, 1, "limit value after 'to'"}}, false},
        {"repeat i write i ;", {{MISSING_OPERATOR, 1, "'to' keyword missing after iterator"}}, false},
        {"repeat 5 ;", {{INVALID_SYNTAX, 1, " after 'repeat'"}}, false},
        {"repeat i to 3\nwrite i", {{MISSING_SEMICOLON, 2, ""}, {MISSING_SEMICOLON, 1, ""}}, true},
        // when and check.
        {"when write 1 ; write 2", {{INVALID_SYNTAX, 1, " Expected ':' after when"}}, true},
        {"when: a = 1\nthen write a ;", {{INVALID_SYNTAX, 2, " Expected ':' after then"}}, true},
        {"when:\na = 1 then: write a", {{MISSING_SEMICOLON, 1, ""}}, true},
        {"check n 1-: write 1 ;", {{INVALID_SYNTAX, 1, "Expected range end"}}, false},
        // Statements.
        {"const p:n = 1", {{INVALID_SYNTAX, 1, " Chains cannot be declared as const"}}, false},
        {"const = 5", {{INVALID_SYNTAX, 1, "Expected name after const"}}, false},
        {"const k 5", {{INVALID_SYNTAX, 1, " Expected '=' after variable name"}}, false},
        {"attach x", {{INVALID_SYNTAX, 1, "Expected file path after 'attach'"}}, false},
        {"attach \"f\" as 5", {{INVALID_SYNTAX, 1, "Expected alias name after 'as'"}}, false},
        {"include 5", {{INVALID_SYNTAX, 1, "Expected file path after 'include'"}}, false},
        {"include \"f\" only 5", {{INVALID_SYNTAX, 1, "Expected name after 'only'"}}, false},
        {"include \"f\" except a, 5", {{INVALID_SYNTAX, 1, "Expected name after ','"}}, false},
        {"dealias 5", {{INVALID_SYNTAX, 1, "Expected variable name after 'dealias'"}}, false},
        {"p -> 5", {{INVALID_SYNTAX, 1, "Expected target variable name after '->'"}}, false},
        {"p -> a, 5", {{INVALID_SYNTAX, 1, "Expected target variable name"}}, false},
        {"x = 1 alias 5", {{INVALID_SYNTAX, 1, "Expected alias name after 'alias'"}}, false},
        {"f(1)[m 5 n]", {{INVALID_SYNTAX, 1, "Expected modifier name"}}, false},
        {"a, b, c = 1, 2", {{INVALID_SYNTAX, 0, " Multi-assign count mismatch: 3 variables but 2 values"}}, false},
        {"c--a = 1", {{INVALID_SYNTAX, 0, " Multi-assign count mismatch: 0 variables but 1 values"}}, false},
        {"a, b 5", {{INVALID_SYNTAX, 1, "Expected '=' in multi-assignment"}}, false},
        {"a, b = 1--900000000", {{INVALID_SYNTAX, 0, " Multi-assign count mismatch: 2 variables but 900000000 values"}}, false},
        {"a--z9999 = 0", {{INVALID_SYNTAX, 0, " Multi-assign too large: 260000 variables (100000 max)"}}, false},
        {"exe r, 1)", {{INVALID_SYNTAX, 1, "Expected '(' after exe"}}, false},
        {"exe(5, 1)", {{INVALID_SYNTAX, 1, "Expected variable name"}, {INVALID_SYNTAX, 1, "Expected ','"}}, false},
        {"exe(r 1)", {{INVALID_SYNTAX, 1, "Expected ','"}}, false},
        {"exe(r, 1", {{INVALID_SYNTAX, 1, "Expected ')'"}}, false},
        // Definitions.
        {"#f f() write 1 ; #ef", {{INVALID_SYNTAX, 1, " Functions end with '#ef' not ';' (only chain methods use ';')"}}, true},
        {"#f f()\nwrite 1", {{INVALID_SYNTAX, 1, " Missing '#ef' to close function 'f'"}}, true},
        {"#f 5() #ef", {{INVALID_SYNTAX, 1, "Expected function name after #f"}, {INVALID_SYNTAX, 1, "Expected '(' after function name"},
                        {INVALID_SYNTAX, 1, "Expected parameter name"}, {INVALID_SYNTAX, 1, "Expected parameter name"}}, false},
        {"#f f(a 1 b) #ef", {{INVALID_SYNTAX, 1, "Expected parameter name"}}, false},
        {"#f f(a,,b) #ef", {{INVALID_SYNTAX, 1, "Expected parameter name"}}, false},
        {"#f f(a #ef", {{INVALID_SYNTAX, 1, "Expected parameter name"}, {INVALID_SYNTAX, 1, "Expected ')' after parameters"},
                        {INVALID_SYNTAX, 1, " Missing '#ef' to close function 'f'"}}, true},
        {"#m 5() #ef", {{INVALID_SYNTAX, 1, "Expected modifier name after #m"}, {INVALID_SYNTAX, 1, "Expected '(' after modifier name"},
                        {INVALID_SYNTAX, 1, "Expected ')'"}, {INVALID_SYNTAX, 1, "Expected '#ef' to close modifier"}}, false},
        {"#m m() write 1", {{INVALID_SYNTAX, 1, "Expected '#ef' to close modifier"}}, false},
        {"d:n:m(a 5) write a", {{INVALID_SYNTAX, 1, "Expected param"}, {INVALID_SYNTAX, 1, "Expected ';' to end method definition"}}, false},
    };
    for (const Case& c : cases) {
        Parsed parsed = parseSource(c.source);
        std::string expected;
        // Reports are joined in the order they must appear. An unclosed repeat, for example,
        // reports the line where the input ended first and then the line where the block began.
        for (const Report& r : c.reports) expected += syntaxLine(r.code, r.line, r.detail);
        EXPECT_EQ(visible(parsed.diagnostics), visible(expected)) << "source: " << c.source;
        EXPECT_EQ(parsed.hadError, c.hadError) << "source: " << c.source;
    }
}

// Shows where parsing resumes after an error. A failed if or repeat leaves one ERROR node and
// skips to the end of its block, so the write after it is still parsed. A refused const chain
// leaves no node.
TEST(ParserDiagnostics, RecoveredTrees) {
    // What is left in place after errors that only report.
    struct Case { const char* source; const char* tree; };
    // A broken part is replaced and not dropped, which keeps the rest in shape: const = 5 stores
    // to a name called Error, and the missing end of the range 1- becomes 0.
    const Case cases[] = {
        {"if x + 1 write x ; write 2", "ERROR; WRITE(2)"},
        {"if x write 1 ) write 2", "ERROR; WRITE(2)"},
        {"repeat (n < 10 write n ; write 1", "ERROR; WRITE(1)"},
        {"const p:n = 1 ; write 1", "WRITE(1)"},
        {"const = 5", "STORE const(Error, 5)"},
        {"a, b 5", "STORE(a, 5); STORE(b, 5)"},
        // A missing name in a name list is the error token's text, as after
        // any failed consume; a stray token is then skipped.
        {"f(1)[m 5 n]", "MODIFIED_CALL(f names=[m, Error, n] left=CALL(f args=[1]))"},
        {"#f f(a 1 b) #ef", "FUNC_DEF(f names=[a, Error, b])"},
        {"#f f(a,,b) #ef d:n:m(, x) ;", "FUNC_DEF(f names=[a, Error, b]); METHOD_DEF(d:n:m names=[Error, x])"},
        {"exe((a 5), 1)", "EXE(names=[a, Error] left=1)"},
        {"#f f() write 1 ; #ef write 2", "FUNC_DEF(f body={WRITE(1)}); WRITE(2)"},
        {"check n 1-: write 1 ;", "CHECK(left=n args=[range(int=1 right=0 body={WRITE(1)})])"},
        {"x = 3 + write 1", "STORE(x, 3); 1"},
    };
    // Only the tree is compared here, and parseSource also checks that both ways of feeding the
    // parser agree on it.
    for (const Case& c : cases) EXPECT_EQ(parseSource(c.source).tree, c.tree) << c.source;
}

TEST(ParserCursor, ConsumeForms) {
    Lexer lexer("x\n5", 1);
    std::vector<Token> tokens = lexer.tokenize();
    StreamCapture capture;
    Parser parser(tokens);
    Token missing = parser.consume(TokenType::TO);
    // A failed consume returns a token of a kind kept for errors, so a caller can tell it from a
    // real one without looking at the text.
    EXPECT_EQ(missing.type, TokenType::RESERVED_44);
    EXPECT_EQ(missing.text, "Unexpected token");
    EXPECT_EQ(missing.line, 1);
    // A mismatch takes nothing. A caller that loops on consume must move on by other means, or it
    // would meet the same token again.
    EXPECT_EQ(parser.current, 0u);
    EXPECT_EQ(parser.consume(TokenType::IDENTIFIER).text, "x");
    Token error = parser.consume(TokenType::STRING, "Expected text");
    // The form with a message puts Error in the token's text and the message in the report. This
    // is the text that ends up as a name in the recovered trees.
    EXPECT_EQ(error.text, "Error");
    // The line comes from the token that was found, here the 5 on the second line.
    EXPECT_EQ(error.line, 2);
    // Succeeds because the failed call above left the 5 in place.
    EXPECT_EQ(parser.consume().intValue, 5);
    // At the end the cursor stays on END_OF_INPUT.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parser.consume().type, TokenType::END_OF_INPUT);
    // Index 2 is END_OF_INPUT. The cursor stops on it however often consume() is called, so
    // reading on at the end never leaves the list.
    EXPECT_EQ(parser.current, 2u);
    EXPECT_TRUE(parser.atEnd());
    EXPECT_EQ(parser.peekNext().type, TokenType::END_OF_INPUT);
    // A failed consume only reports. Forms that must stop the unit from running set the flag
    // themselves.
    EXPECT_FALSE(parser.hadError);
    // Without a message the report depends on the wanted kind: a missing TO has its own code and
    // wording.
    EXPECT_EQ(visible(capture.err()), visible(syntaxLine(MISSING_OPERATOR, 1, ": 'to' keyword missing") +
                                               syntaxLine(INVALID_SYNTAX, 2, "Expected text")));

    // Past the end of any list (even an empty one) peek yields END_OF_INPUT with line 0.
    std::vector<Token> none;
    // Even a list without END_OF_INPUT can be parsed: peek() supplies one, and the parse functions
    // return null and read nothing.
    Parser empty(none);
    EXPECT_EQ(empty.peek().type, TokenType::END_OF_INPUT);
    EXPECT_EQ(empty.peek().line, 0);
    EXPECT_EQ(empty.parseStatement(), nullptr);
    EXPECT_EQ(empty.parseComparison(), nullptr);
}

// How many blocks a text leaves open, as the shell asks before it runs an
// entry: closers inside strings close nothing, a one-line block is complete,
// an else-if shares its if's ';' while an if on the line after an else needs
// its own.
TEST(ParserBlocks, BlocksLeftOpen) {
    // The number of closers still needed, not a yes or no: a loop with an open if inside counts as
    // 2.
    struct Case { const char* text; int open; };
    // In "repeat i to 3\nif i > 1\nwrite i" two blocks are open, and one added ';' closes the
    // inner one and leaves 1. A closer with nothing open does not make the count negative, so a
    // lone ';' gives 0.
    const Case cases[] = {
        {"", 0}, {"x = 1", 0}, {";", 0}, {"#ef", 0},
        {"if x > 1", 1}, {"if x > 1 write \"big\" ;", 0}, {"if x > 1 write \"a;b\"", 1},
        {"repeat i to 3 write i ;", 0}, {"repeat i to 3\nif i > 1\nwrite i", 2},
        {"repeat i to 3\nif i > 1\nwrite i\n;", 1}, {"repeat i to 3 if i > 1 write i ; ;", 0},
        {"#f sq(x) return x * x #ef", 0}, {"#f sq(x)\nwrite \"#ef\"", 1},
        {"#f f(x)\nif x > 1\nreturn 1", 2}, {"#m log()", 1}, {"#m log() before: write 1 #ef", 0},
        {"dog:n:speak(t)\nwrite t", 1}, {"dog:n:speak(t) write t ;", 0},
        {"check n\n1: write \"one\"", 1}, {"check n 1: write \"one\" ;", 0},
        {"when:\nx = 1 / 0", 1}, {"when: x = 1 / 0 then: write \"e\" ;", 0},
        {"if x > 1 write 1\nelse if x > 0 write 2", 1}, {"if x > 1 write 1\nelse if x > 0 write 2\n;", 0},
        {"if x > 1 write 1 else\nif x > 0 write 2 ;", 1}, {"if x > 1 write 1 else\nif x > 0 write 2 ;\n;", 0},
        // An error path skips to the ';', so the block stays open until it comes.
        {"repeat 3", 1}, {"repeat 3\n;", 0}, {"if (a > 1) && b > 2", 1},
    };
    // Covers all the calls in this test. Many of the texts are incomplete, and the last check
    // demands that none of them printed anything.
    StreamCapture capture;
    for (const Case& c : cases) {
        Lexer lexer(c.text, 1);
        std::vector<Token> tokens = lexer.tokenize();
        // Called without a parser object, on tokens alone. The lexer stays alive during the call
        // because it holds the texts of some tokens.
        EXPECT_EQ(Parser::blocksLeftOpen(tokens), c.open) << c.text;
    }
    // Past the nesting cap the text is finished: running it reports that.
    std::string deep;
    // 300 open ifs are beyond the cap. The answer is then 0 and not 300, since waiting for more
    // input could never make the text valid.
    for (int i = 0; i < 300; ++i) deep += "if x > 1 ";
    Lexer lexer(deep, 1);
    std::vector<Token> tokens = lexer.tokenize();
    EXPECT_EQ(Parser::blocksLeftOpen(tokens), 0);
    // Looking reports nothing (and, knowing no session, can load no power).
    Lexer load("load testpower", 1);
    EXPECT_EQ(Parser::blocksLeftOpen(load.tokenize()), 0);
    EXPECT_EQ(capture.err(), "");
}

// Deep nesting is refused at the cap instead of overflowing the C++ stack.
TEST(ParserRobustness, NestingCap) {
    // Joins count copies of a piece, which keeps the very long inputs below readable.
    auto repeated = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += piece;
        return text;
    };
    // One report in all is expected. The thousands of blocks left open must not each add a missing
    // ';' or #ef on the way out.
    const std::string tooDeep = syntaxLine(INVALID_SYNTAX, 1, " Nesting too deep");
    // Each input nests through a different construct: brackets, signs, !, if, functions, when,
    // call arguments and the value list of self. A new recursive construct needs a row of its own
    // here. The minus signs have a space between them because two in a row would be lexed as --.
    const std::string inputs[] = {
        "x = " + repeated("(", 50000) + "1",
        "x = " + repeated("- ", 50000) + "1",
        "write " + repeated("!", 50000) + "x",
        repeated("if x ", 5000) + "write 1" + repeated(" ;", 5000),
        repeated("#f f() ", 5000),
        repeated("when: ", 5000),
        repeated("x = f(", 5000),
        repeated("x = self(c, (", 5000),
    };
    for (const std::string& input : inputs) {
        Parsed parsed = parseSource(input);
        // Only the start of the input is quoted on failure, as some of them are 100,000 characters
        // or longer.
        EXPECT_EQ(visible(parsed.diagnostics), visible(tooDeep)) << input.substr(0, 40);
        EXPECT_TRUE(parsed.hadError) << input.substr(0, 40);
    }
    // Within the cap nothing is refused.
    Parsed fine = parseSource("x = " + repeated("(", 150) + "1" + repeated(")", 150));
    EXPECT_EQ(fine.tree, "STORE(x, 1)");
    EXPECT_FALSE(fine.hadError);
    // An else-if ladder is one statement however long it is: no nesting.
    Parsed ladder = parseSource("if a write 1" + repeated(" else if a write 1", 300) + " ;");
    EXPECT_EQ(ladder.diagnostics, "");
    EXPECT_FALSE(ladder.hadError);
}

// Far more tokens than the parser keeps behind its cursor: a condition
// that long is still quoted whole in its report, and the statements after it
// (and their lines) come out as from the whole list.
TEST(ParserRobustness, LongInputReadFromTheLexer) {
    // Becomes 12,001 tokens: the x, and a + with a 1 for each of the 6000 rounds. The whole
    // condition appears again in the expected report, so none of it may be lost while the parser
    // reads on.
    std::string condition = "x";
    for (int i = 0; i < 6000; ++i) condition += " + 1";
    std::string statements;
    for (int i = 0; i < 3000; ++i) statements += "a = b\n";
    const std::string source = statements + "if " + condition + " write 1 ;\n" + statements + "write (\n";
    Parsed parsed = parseSource(source, true);
    EXPECT_EQ(visible(parsed.diagnostics),
              visible(syntaxLine(INVALID_SYNTAX, 3001, " after 'if " + condition + " '")));
    // A plain store shows no line, so the lines are seen on the b it stores. A write with nothing
    // after its bracket has no operands and no report.
    const std::string last = "STORE(a, b@6000); STORE(a, b@6001); WRITE@6002()";
    // A shorter tree would make the unsigned subtraction below wrap round and substr throw, so the
    // length is checked first.
    ASSERT_GE(parsed.tree.size(), last.size());
    EXPECT_EQ(parsed.tree.substr(parsed.tree.size() - last.size()), last);
}

// Random token sequences and random source text: the parser must end every
// unit, move forward with every statement and never touch memory it should
// not (this runs under the sanitizers in CI).
TEST(ParserRobustness, RandomInput) {
    // The seed is fixed and the standard defines the output of mt19937, so a failing round is the
    // same on every run and can be repeated.
    std::mt19937 random(20261220);
    const char* words[] = {"x", "f", "a.b", "n", "len", "adr", "read", "c:n", "c:f", "1", "\"s\""};
    auto start = std::chrono::steady_clock::now();
    // Random input causes a great many reports. They are collected here so that they do not flood
    // the test output, and their text is not checked.
    StreamCapture capture;
    // Parses one list to its end and checks progress after each statement. ASSERT leaves only this
    // lambda, so a failure ends that list and the rounds go on.
    auto parseAll = [](const std::vector<Token>& tokens) {
        Parser parser(tokens);
        std::size_t steps = 0;
        while (!parser.atEnd()) {
            std::size_t before = parser.current;
            parser.parseStatement();
            // Guards against endless loops: a statement that takes no token would be tried again
            // for ever.
            ASSERT_GT(parser.current, before) << "a statement did not move the cursor";
            // As each statement takes at least one token, there can be no more statements than
            // tokens.
            ASSERT_LE(++steps, tokens.size());
        }
        // Every level of nesting that was entered must be left again, on error paths too. A level
        // left behind would bring the cap closer for all later statements.
        EXPECT_EQ(parser.depth, 0);
    };
    for (int round = 0; round < 3000; ++round) {
        // 0 to 39 tokens, so the empty list is tried as well.
        std::vector<Token> tokens(random() % 40);
        for (Token& token : tokens) {
            // Kinds 0 to 77, except that END_OF_INPUT only comes last.
            token.type = static_cast<TokenType>(random() % TOKEN_TYPE_COUNT);
            // END_OF_INPUT in the middle would end the parse there and leave the rest of the list
            // untested.
            if (token.type == TokenType::END_OF_INPUT) token.type = TokenType::SEMICOLON;
            // The text is chosen apart from the kind, which gives pairs no lexer would produce,
            // such as an INTEGER with the text adr.
            token.text = words[random() % std::size(words)];
            token.intValue = static_cast<int64_t>(random() % 7);
            token.line = 1 + static_cast<int32_t>(random() % 3);
        }
        // A default token serves as the END_OF_INPUT that closes the list.
        tokens.push_back(Token{});
        parseAll(tokens);
    }
    // Here the pieces are real source text, so kinds and texts match and the parser gets deeper
    // into each form than with random tokens.
    const std::string pieces[] = {"x", " ", "=", "1", "(", ")", ",", ";", "if", "else", "write", "repeat", "to",
                                  ">", "&&", "-", "--", "++", "[", "]", ":", "c:n", "when", "then", "check", "end",
                                  "#f", "#m", "#ef", "before:", "after:", "exe", "\"s\"", "user:", "\n", "f", "a.b"};
    for (int round = 0; round < 2000; ++round) {
        std::string source;
        // The space after each piece keeps neighbours apart: two single minus signs stay two
        // tokens and do not become --.
        for (int i = static_cast<int>(random() % 40); i > 0; --i) source += pieces[random() % std::size(pieces)] + std::string(" ");
        Lexer lexer(source, 1);
        parseAll(lexer.tokenize());
    }
    // A bound for all 5000 rounds together. It catches parsing that has become very slow; a real
    // endless loop would never reach this line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
