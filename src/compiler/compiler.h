// The compiler: drives a parser over each unit statement by statement and
// turns the trees into instructions. Its tables persist from unit to unit.
#pragma once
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

struct LoopContext {
    int32_t loopStart = 0;
    int32_t breakTarget = 0;
    int32_t continueTarget = 0;
    // First instruction of this loop's body: only placeholders emitted from
    // here on belong to this loop.
    int32_t bodyStart = 0;
};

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

    // ---- State (persists across units unless noted).
    int32_t nextVarId = 0;
    std::set<std::string> constNames;
    ModifierTable modifiers;
    bool inFunction = false;
    bool hadCompileError = false; // per unit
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
    std::map<std::string, std::string> functionOwner;
    std::vector<LoopContext> loopStack;

    Parser* parser = nullptr; // the parser of the unit being compiled
};
