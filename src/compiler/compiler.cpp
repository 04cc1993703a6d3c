// The compilation driver: runs a parser over one unit statement by statement,
// compiles the forms that only exist at the top level (plain assignments with
// their alias and modifier suffixes, dealias), and places the unit's code
// after all function bodies. Attached and included files: compiler/attach.cpp.
#include "compiler/compiler.h"

#include <algorithm>
#include <memory>

#include "diag/colour.h"
#include "diag/error.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace {

using Code = std::vector<Instruction>;

// ---- Top-level forms.

// A top-level assignment. The store carries no line, and a constant is not
// refused here: the machine refuses the write when it runs. The alias suffix
// is read after the value is compiled, so that reports keep that order.
void compileTopLevelAssignment(Compiler& c, Parser& p, Code& out) {
    ASTNode* assignment = p.parseTopLevelAssignment();
    c.generateCode(assignment->left, out);

    const std::string& name = assignment->name;
    // An alias needs the slot now; the name then gets one of its own here.
    if (c.reachedByName(name) && !p.check(TokenType::ALIAS)) {
        Instruction store(Op::STORE);
        store.byName = true;
        store.operand2 = c.addName(name);
        out.push_back(store);
        c.declaredNames.insert(name);
        return;
    }
    int32_t slot = c.getVarId(name);
    Instruction store(Op::STORE, slot);
    store.operand2 = c.addName(name);
    out.push_back(store);
    c.declaredNames.insert(name);

    std::optional<std::string> alias = p.parseAliasSuffix();
    if (!alias) return;
    // The alias shares the slot: code compiled from now on addresses that slot
    // under the alias's name, and the alias never gets a slot of its own.
    c.aliases[*alias] = slot;
    c.declaredNames.insert(*alias);
    out.emplace_back(Op::ALIAS, c.addPair(*alias, name));
    c.built.usesAliases = true;
}

// `dealias name` at the top level. Besides forgetting the alias here, the
// machine is told to drop it too: it resolves aliases by name at run time, so
// without UNALIAS the name would go on reaching the old slot. A name that is
// no alias is left where it is.
void compileTopLevelDealias(Compiler& c, Parser& p, Code& out) {
    Token keyword = p.consume();
    // An error token's text stands for the name.
    const std::string name(p.consume(TokenType::IDENTIFIER).text);
    bool wasAlias = c.aliases.erase(name) != 0;
    c.declaredNames.insert(name);
    c.built.usesAliases = true;
    if (wasAlias) out.emplace_back(Op::UNALIAS, c.addStringConstant(name), keyword.line);
}

void compileTopLevelStatement(Compiler& c, Parser& p, Code& out) {
    const Token& token = p.peek();
    switch (token.type) {
    case TokenType::SEMICOLON:
        c.reporter.syntax(INVALID_SYNTAX, token.line, " Unexpected ';' not after individual statements");
        c.hadCompileError = true;
        p.consume();
        return;
    case TokenType::FUNC_START:
        c.generateCode(p.parseFuncDef(), out);
        return;
    case TokenType::IF:
        c.generateCode(p.parseIfStatement(), out);
        return;
    case TokenType::ATTACH:
        c.generateBlock(p.parseStatement(), out);
        c.built.usesAliases = true;
        return;
    case TokenType::DEALIAS:
        compileTopLevelDealias(c, p, out);
        return;
    case TokenType::IDENTIFIER:
        if (p.peekNext().type == TokenType::ASSIGN) {
            compileTopLevelAssignment(c, p, out);
            return;
        }
        break;
    default:
        break;
    }
    // A multi-assignment's further stores follow the first through `next`.
    c.generateBlock(p.parseStatement(), out);
}

} // namespace

struct Compiler::Own {
    GlobalNames globals;
    Reporter reporter;
    NoPowers powers;
};

Compiler::Compiler() : Compiler(nullptr, nullptr, nullptr, std::make_unique<Own>()) {}

Compiler::Compiler(GlobalNames& globals, Reporter& reporter, PowerNames& powers)
    : Compiler(&globals, &reporter, &powers, nullptr) {}

Compiler::Compiler(GlobalNames* sessionGlobals, Reporter* sessionReporter, PowerNames* sessionPowers,
                   std::unique_ptr<Own> owned)
    : own(std::move(owned)), globals(own ? own->globals : *sessionGlobals),
      reporter(own ? own->reporter : *sessionReporter), powers(own ? own->powers : *sessionPowers) {}

Compiler::~Compiler() = default;

const Program& Compiler::compile(const std::vector<Token>& tokens) {
    Parser unitParser(tokens, powers, reporter);
    return compileUnit(unitParser);
}

const Program& Compiler::compile(Lexer& lexer) {
    Parser unitParser(lexer, powers, reporter);
    return compileUnit(unitParser);
}

const Program& Compiler::compileUnit(Parser& unitParser) {
    // The last unit's code goes; the function bodies stay where they are.
    built.code.resize(bodiesEnd);
    hadCompileError = false;
    programTooLarge = false;
    codeDepth = 0;
    fileDepth = 0;
    openSourceBytes = 0;
    fileNestingAborted = false;
    loopStack.clear();

    Code code;
    while (!unitParser.atEnd()) {
        std::size_t before = unitParser.current;
        compileTopLevelStatement(*this, unitParser, code);
        if (unitParser.current == before) unitParser.consume();
        // The statement's code is made (or, past the size cap, never will
        // be): its tree is not needed any more.
        unitParser.arena.clear();
    }
    loopStack.clear();
    bodiesEnd = built.code.size();
    if (unitParser.hadError || hadCompileError) return Program::empty();

    // Execution starts at instruction 0 and skips every function body by its
    // leading jump, so the unit's code sits behind all of them.
    int32_t offset = static_cast<int32_t>(built.code.size());
    if (offset > 0) relocateJumps(code, 0, offset);
    code.emplace_back(Op::HALT);
    built.code.insert(built.code.end(), code.begin(), code.end());
    return built;
}

int32_t Compiler::getVarId(const std::string& name) {
    // At the top level an alias is its target's slot; inside a function body
    // the alias is a local copy and localIds holds it.
    if (inFunction) {
        if (auto known = localIds.find(name); known != localIds.end()) return known->second;
        int32_t slot = nextLocal++;
        localIds.emplace(name, slot);
        return slot;
    }
    if (auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
    if (const int32_t* known = globals.find(name)) return *known;
    return globals.allocate(name);
}

int32_t Compiler::addStringConstant(const std::string& text) {
    built.stringConstants.push_back(text);
    return static_cast<int32_t>(built.stringConstants.size() - 1);
}

bool Compiler::reachedByName(const std::string& name) const {
    if (inFunction || globals.find(name) != nullptr || aliases.count(name) != 0) return false;
    // people2:age is a field's name and nothing else.
    if (name.find(':') != std::string::npos) return true;
    std::size_t digits = name.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 == name.size()) return false;
    return chainPrefixes.count(name.substr(0, digits + 1)) != 0;
}

int32_t Compiler::addIntConstant(int64_t value) {
    built.intConstants.push_back(value);
    return static_cast<int32_t>(built.intConstants.size() - 1);
}

int32_t Compiler::addName(const std::string& name) {
    auto [entry, added] = nameIndex.emplace(name, static_cast<int32_t>(built.names.size()));
    if (added) built.names.push_back(name);
    return entry->second;
}

int32_t Compiler::addPair(const std::string& first, const std::string& second) {
    built.pairs.push_back(NamePair{first, second});
    return static_cast<int32_t>(built.pairs.size() - 1);
}

// The items are taken as one comma-separated text: a key written as a string
// holding commas is several keys, and an empty last item is no item.
int32_t Compiler::addList(const std::string& name, const std::vector<std::string>& items) {
    std::vector<std::string> pieces;
    for (const std::string& item : items) {
        std::size_t start = 0;
        for (std::size_t comma = item.find(','); comma != std::string::npos; comma = item.find(',', start)) {
            pieces.push_back(item.substr(start, comma - start));
            start = comma + 1;
        }
        pieces.push_back(item.substr(start));
    }
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    built.lists.push_back(NameList{name, std::move(pieces)});
    return static_cast<int32_t>(built.lists.size() - 1);
}

namespace {

void relocate(int32_t& field, OperandKind kind, int32_t offset) {
    if (kind == OperandKind::Address || (kind == OperandKind::OptionalAddress && field >= 0)) field += offset;
}

} // namespace

void Compiler::relocateJumps(std::vector<Instruction>& code, std::size_t from, int32_t offset) {
    for (std::size_t i = from; i < code.size(); ++i) {
        Instruction& in = code[i];
        const OperandKinds kinds = operandKinds(in.op);
        relocate(in.operand, kinds.operand, offset);
        relocate(in.operand2, kinds.operand2, offset);
        relocate(in.operand3, kinds.operand3, offset);
    }
}

void Compiler::generateCode(ASTNode* node, std::vector<Instruction>& out) {
    if (node == nullptr) return;
    // `a--z3845 = <a long expression>` compiles the expression 100,000 times:
    // a few kilobytes of source would need tens of gigabytes of code. Past the
    // cap the unit is refused, once, before the host runs out of memory.
    if (programTooLarge) return;
    if (std::size_t size = out.size() + built.code.size(); size > MAX_PROGRAM_SIZE) {
        programTooLarge = true;
        hadCompileError = true;
        reporter.runtime(INVALID_OPERATION, 0,
                         "Program too large: " + std::to_string(size) + " instructions (limit " +
                             std::to_string(MAX_PROGRAM_SIZE) + ")");
        return;
    }
    ++codeDepth;
    switch (node->type) {
    case NodeType::LITERAL:
        genLiteral(node, out);
        break;
    case NodeType::VARIABLE:
        genVariable(node, out);
        break;
    case NodeType::OPERATION:
        genOperation(node, out);
        break;
    case NodeType::NEGATE:
    case NodeType::NOT:
    case NodeType::INPUT:
    case NodeType::WRITES:
    case NodeType::BARE_NAME:
    case NodeType::CLEAR_SCREEN:
    case NodeType::INSPECT_VAR:
    case NodeType::INSPECT_COMMAND:
    case NodeType::INSPECT_CHAIN:
    case NodeType::DEALIAS:
    case NodeType::POINTER:
        genSimpleStatement(node, out);
        break;
    case NodeType::IF:
    case NodeType::REPEAT_RANGE:
    case NodeType::REPEAT_WHILE:
    case NodeType::BREAK:
    case NodeType::CONTINUE:
    case NodeType::CHECK:
    case NodeType::WHEN:
        genControl(node, out);
        break;
    case NodeType::FUNC_DEF:
    case NodeType::METHOD_DEF:
    case NodeType::MODIFIER_DEF:
    case NodeType::CALL:
    case NodeType::POWER_CALL:
    case NodeType::RETURN:
    case NodeType::MODIFIED_CALL:
        genFunctionNode(node, out);
        break;
    case NodeType::CHAIN_DEFINE:
    case NodeType::CHAIN_REF:
    case NodeType::CHAIN_MEMBER:
    case NodeType::CHAIN_MEMBER_ASSIGN:
    case NodeType::CHAIN_INDEX:
    case NodeType::CHAIN_INDEX_ASSIGN:
    case NodeType::CHAIN_INDEX_FIELD:
    case NodeType::CHAIN_INDEX_FIELD_ASSIGN:
    case NodeType::METHOD_CALL:
    case NodeType::INDEXED_METHOD_CALL:
    case NodeType::CHAIN_FUNC_CALL:
    case NodeType::EXE:
        genChainNode(node, out);
        break;
    case NodeType::ATTACH:
        genAttach(node, out);
        break;
    case NodeType::INCLUDE:
        genInclude(node, out);
        break;
    case NodeType::ERROR:
    case NodeType::THEN_CLAUSE: // generated by its WHEN
        break;
    }
    --codeDepth;
}

void Compiler::generateBlock(ASTNode* first, std::vector<Instruction>& out) {
    for (ASTNode* statement = first; statement != nullptr; statement = statement->next) {
        generateCode(statement, out);
    }
}
