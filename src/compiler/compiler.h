// The compiler: drives a parser over each unit statement by statement and
// turns the trees into instructions. Its tables persist from unit to unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lexer/token.h"
#include "parser/ast.h"
#include "vm/instruction.h"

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
    Compiler() = default;

    // The unit's program (all function bodies, the unit's code, HALT); empty
    // when the unit must not run.
    std::vector<Instruction> compile(const std::vector<Token>& tokens);

    int32_t getVarId(const std::string& name);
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
    // Moves every jump target in code[from..] by offset (JUMP, JUMP_IF_FALSE, LOOP_TEST,
    // BREAK_JUMP, CONTINUE_JUMP, TRY_BEGIN, TRY_END, CATCH_END operand; CATCH_TEST operand2;
    // CHAIN_QUERY operand2 and a non-negative operand3).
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
    // compiler.cpp: statements that pull in other files.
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
    int32_t nextVarId = 0;
    std::set<std::string> constNames;
    ModifierTable modifiers;
    bool inFunction = false;
    bool hadCompileError = false; // per unit
    // Per unit: the program grew past MAX_PROGRAM_SIZE instructions (see
    // generateCode); nothing more is generated and the unit does not run.
    bool programTooLarge = false;
    // Per unit: how deep generateCode is nested, and how many attached or
    // included files are open one inside another. A file's own nesting counts
    // on from where it is pulled in (see loadSourceFile in compiler.cpp).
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
    bool aliasesChanged = false;
    std::set<std::string> localNames;
    std::unordered_map<std::string, int32_t> globalIdsInFunction;
    std::set<std::string> declaredNames;
    std::vector<std::string> varNames;
    std::vector<std::string> stringConstants;
    std::vector<double> floatConstants;
    std::vector<int64_t> intConstants;
    std::vector<Instruction> functionCode;
    std::set<std::string> attachedFiles;
    std::map<std::string, std::string> functionFile;
    std::map<std::string, std::string> aliasFiles;
    std::set<std::string> includedSelectors;
    std::map<std::string, int32_t> includeCounts;
    FunctionTable functions;
    std::unordered_map<std::string, int32_t> varIds;
    std::unordered_map<std::string, int32_t> aliases;
    std::set<std::string> aliasedNames;
    std::map<std::string, std::string> chainOwner;
    std::set<std::string> chainPrefixes; // of every chain defined or assigned into so far
    std::map<std::string, std::string> functionOwner;
    // The file that made each chainOwner / functionOwner entry: only a second,
    // different file makes a name ambiguous, not one file defining it twice.
    std::map<std::string, std::string> chainOwnerFile;
    std::map<std::string, std::string> functionOwnerFile;
    std::vector<LoopContext> loopStack;

    Parser* parser = nullptr; // the parser of the unit being compiled
};
