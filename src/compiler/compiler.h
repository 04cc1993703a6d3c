// The compiler: drives a parser over each unit statement by statement and
// turns the trees into instructions. Its tables persist from unit to unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/error.h"
#include "lexer/token.h"
#include "parser/ast.h"
#include "parser/power_names.h"
#include "vm/names.h"
#include "vm/program.h"

class Lexer;
class Parser;

// The most instructions a program (function bodies and one unit's code) may
// hold: 256 MiB of them. Short sources can ask for far more, since a value
// shared by the names of a multi-assignment is compiled once per name.
#ifdef MEROK_FUZZING
// Fuzz builds: the cap is met the same way, sixteen times sooner, so that an
// input that meets it does not take seconds of the fuzzer's time.
constexpr std::size_t MAX_PROGRAM_SIZE = std::size_t{1} << 18;
#else
constexpr std::size_t MAX_PROGRAM_SIZE = std::size_t{1} << 22;
#endif
// Source files are read whole. One that goes on past this many bytes (a device
// such as /dev/zero, or a file far beyond any program) is refused as
// unreadable instead of taking all the memory there is; so is an attached or
// included file that would take the files open one inside another past it.
constexpr std::size_t MAX_SOURCE_BYTES = std::size_t{1} << 26;
// The most attached or included files open one inside another. Each holds its
// whole syntax tree while the files it pulls in are compiled.
constexpr int32_t MAX_FILE_DEPTH = 16;

struct LoopContext {
    int32_t loopStart = 0;
    int32_t breakTarget = 0;
    int32_t continueTarget = 0;
    // First instruction of this loop's body: only placeholders emitted from
    // here on belong to this loop.
    int32_t bodyStart = 0;
};

// The folder part of a path: "" for a bare file name, "/" for a file in the root.
std::string folderOf(const std::string& path);

class Compiler {
public:
    // A compiler with a name table and a reporter of its own, knowing no
    // powers (tests, tools).
    Compiler();
    // A compiler that allocates global slots in the session's name table,
    // reports through its reporter and parses with its powers.
    Compiler(GlobalNames& globals, Reporter& reporter, PowerNames& powers);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // The unit's program: all function bodies, the unit's code and HALT, with
    // every table made so far. Its code is empty when the unit must not run.
    // The compiler keeps it, so that a unit costs what it compiles and not
    // what the session holds: it stays valid until the next compile.
    const Program& compile(const std::vector<Token>& tokens);
    // The same over the tokens of a lexer, read as the statements are: the
    // unit's text is never held as tokens or as a tree all at once.
    const Program& compile(Lexer& lexer);

    // The slot of a name: at the top level its global slot (an alias's target
    // slot), allocated when new; inside a function body its local slot.
    int32_t getVarId(const std::string& name);
    // Declared by an assignment, definition or declaration of this compiler,
    // or bound by an earlier program.
    bool isDeclared(const std::string& name) const {
        return declaredNames.count(name) != 0 || globals.published(name);
    }
    void generateCode(ASTNode* node, std::vector<Instruction>& out);
    void generateBlock(ASTNode* first, std::vector<Instruction>& out);
    void renameVars(ASTNode* node, const std::string& alias, const std::set<std::string>& names);

    // ---- Shared by the code generators.
    // Appends text to stringConstants (never searched for an existing entry); returns its index.
    int32_t addStringConstant(const std::string& text);
    // Appends value to intConstants (for integers past 32 bits); returns its index.
    int32_t addIntConstant(int64_t value);
    // A top-level name that no compile-time binding holds and that a chain's
    // elements may be bound to when the program runs (an element name of a
    // chain defined so far, or a record field name): code writing it, taking
    // its address or inspecting it finds its slot by name then, as reads do.
    bool reachedByName(const std::string& name) const;
    // The index of a variable name in the names table (each name once).
    int32_t addName(const std::string& name);
    int32_t addPair(const std::string& first, const std::string& second);
    int32_t addList(const std::string& name, const std::vector<std::string>& items);
    // Moves every jump target in code[from..] by offset: the operand fields
    // whose kind is an address (an optional one only when it is not negative).
    static void relocateJumps(std::vector<Instruction>& code, std::size_t from, int32_t offset);

    // ---- Code generation by area. compiler.cpp dispatches every node kind to these.
    // codegen_expr.cpp: values, variables, assignment, output and simple statements.
    void genLiteral(ASTNode* node, std::vector<Instruction>& out);
    void genVariable(ASTNode* node, std::vector<Instruction>& out);
    void genOperation(ASTNode* node, std::vector<Instruction>& out); // operators, STORE, WRITE
    void genStore(ASTNode* node, std::vector<Instruction>& out);
    void genWrite(ASTNode* node, std::vector<Instruction>& out);
    void genSimpleStatement(ASTNode* node, std::vector<Instruction>& out); // NEGATE, NOT, INPUT,
        // WRITES, BARE_NAME, CLEAR_SCREEN, INSPECT_*, DEALIAS, POINTER
    // codegen_control.cpp: IF, REPEAT_RANGE, REPEAT_WHILE, BREAK, CONTINUE, CHECK, WHEN.
    void genControl(ASTNode* node, std::vector<Instruction>& out);
    // attach.cpp: statements that pull in other files.
    void genAttach(ASTNode* node, std::vector<Instruction>& out);
    void genInclude(ASTNode* node, std::vector<Instruction>& out);
    // codegen_functions.cpp: FUNC_DEF, METHOD_DEF, MODIFIER_DEF, CALL (and the built-in
    // words), POWER_CALL, RETURN, MODIFIED_CALL.
    void genFunctionNode(ASTNode* node, std::vector<Instruction>& out);
    // codegen_chains.cpp: CHAIN_DEFINE, CHAIN_REF, CHAIN_MEMBER, CHAIN_MEMBER_ASSIGN,
    // CHAIN_INDEX, CHAIN_INDEX_ASSIGN, CHAIN_INDEX_FIELD, CHAIN_INDEX_FIELD_ASSIGN,
    // METHOD_CALL, INDEXED_METHOD_CALL, CHAIN_FUNC_CALL, EXE.
    void genChainNode(ASTNode* node, std::vector<Instruction>& out);

    // ---- State (persists across units unless noted).
    // Every table made so far; its code holds the function bodies, each
    // behind a jump over itself, and behind them the code of the last unit
    // compile() handed out.
    Program built;
    std::size_t bodiesEnd = 0; // where the function bodies end in built.code
    std::set<std::string> constNames;
    bool inFunction = false;
    bool hadCompileError = false; // per unit
    // Per unit: the program grew past MAX_PROGRAM_SIZE instructions (see
    // generateCode); nothing more is generated and the unit does not run.
    bool programTooLarge = false;
    // Per unit: how deep generateCode is nested, and how many attached or
    // included files are open one inside another. A file's own nesting counts
    // on from where it is pulled in (see loadSourceFile in attach.cpp).
    int32_t codeDepth = 0;
    int32_t fileDepth = 0;
    std::size_t openSourceBytes = 0; // the text of those files
    // The folder of the file being compiled (the script, or the attached or
    // included file); a path it names that is not found from the working
    // folder is looked for there. Empty for the shell, -e and standard input.
    std::string sourceFolder;
    // Per unit: a file was refused for nesting too deep; no more files are
    // pulled in (the unit cannot run) and the refusal is reported once.
    bool fileNestingAborted = false;
    // Inside a function body: its locals, counted from 0.
    std::set<std::string> localNames;
    std::unordered_map<std::string, int32_t> localIds;
    int32_t nextLocal = 0;
    std::set<std::string> declaredNames;
    std::unordered_map<std::string, int32_t> nameIndex; // names table entry of each name
    std::set<std::string> attachedFiles;
    std::map<std::string, std::string> functionFile;
    std::map<std::string, std::string> aliasFiles;
    std::set<std::string> includedSelectors;
    std::map<std::string, int32_t> includeCounts;
    std::unordered_map<std::string, int32_t> aliases;
    std::map<std::string, std::string> chainOwner;
    std::set<std::string> chainPrefixes; // of every chain defined or assigned into so far
    std::map<std::string, std::string> functionOwner;
    // The file that made each chainOwner / functionOwner entry: only a second,
    // different file makes a name ambiguous, not one file defining it twice.
    std::map<std::string, std::string> chainOwnerFile;
    std::map<std::string, std::string> functionOwnerFile;
    std::vector<LoopContext> loopStack;

private:
    const Program& compileUnit(Parser& unitParser);
    struct Own; // the name table, reporter and powers of a compiler without a session
    Compiler(GlobalNames* globals, Reporter* reporter, PowerNames* powers, std::unique_ptr<Own> own);
    std::unique_ptr<Own> own;

public:
    GlobalNames& globals;
    Reporter& reporter;
    PowerNames& powers;
};
