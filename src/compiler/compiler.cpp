// The compilation driver: runs a parser over one unit statement by statement,
// handles the forms that only exist at the top level (plain assignments with
// their alias and modifier suffixes, dealias), pulls in attached and included
// files, and places the unit's code after all function bodies.
#include "compiler/compiler.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <unordered_set>

#include "diag/colour.h"
#include "diag/error.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "platform/paths.h"

namespace {

using Code = std::vector<Instruction>;

const char* const CONFLICT = "__conflict__";
void printInfo(const std::string& message) {
    std::cout << colour::magenta() << "[MEROK-INFO]" << colour::reset() << " :: " << message << "\n";
    std::cout.flush();
}

bool isStore(const ASTNode* node) {
    return node->type == NodeType::OPERATION && node->op == Op::STORE;
}

// ---- Top-level forms.

// `[m1, m2]` after a top-level assignment's value, read as the parser reads
// the list after a call statement: a missing name is reported and the error
// token's text takes its place; a token that is neither name nor comma is
// then skipped, so a broken list cannot stall the loop.
std::vector<std::string> readModifierNames(Parser& p) {
    std::vector<std::string> names;
    while (!p.check(TokenType::RBRACKET) && !p.check(TokenType::END_OF_INPUT)) {
        bool isName = p.check(TokenType::IDENTIFIER);
        names.push_back(p.consume(TokenType::IDENTIFIER, "Expected modifier name").text);
        if (!isName && !p.check(TokenType::COMMA)) p.consume();
        if (p.check(TokenType::COMMA)) p.consume();
    }
    p.consume(); // the `]`, whatever it is
    return names;
}

// `name = value [modifiers] [alias other]`. The store carries no line, and a
// constant is not refused here: the machine refuses the write when it runs.
void compileTopLevelAssignment(Compiler& c, Parser& p, Code& out) {
    Token name = p.consume();
    p.consume(); // `=`
    ASTNode* value = p.parseComparison();
    if (p.check(TokenType::LBRACKET)) {
        p.consume();
        ASTNode* wrapped = p.makeNode(NodeType::MODIFIED_CALL, name.line);
        wrapped->name = value != nullptr ? value->name : std::string();
        wrapped->left = value;
        wrapped->names = readModifierNames(p);
        value = wrapped;
    }
    c.generateCode(value, out);

    // An alias needs the slot now; the name then gets one of its own here.
    if (c.reachedByName(name.text) && !p.check(TokenType::ALIAS)) {
        Instruction store(Op::STORE, BY_NAME_SLOT);
        store.text = name.text;
        out.push_back(store);
        c.declaredNames.insert(name.text);
        return;
    }
    int32_t slot = c.getVarId(name.text);
    Instruction store(Op::STORE, slot);
    store.text = name.text;
    out.push_back(store);
    c.declaredNames.insert(name.text);

    if (!p.check(TokenType::ALIAS)) return;
    p.consume();
    // A token that is no name is reported, and the error token's text then
    // stands for the alias like any name would.
    Token alias = p.consume(TokenType::IDENTIFIER);
    // The alias shares the slot: code compiled from now on addresses that slot
    // under the alias's name, and the alias never gets a slot of its own.
    c.aliases[alias.text] = slot;
    c.declaredNames.insert(alias.text);
    c.aliasedNames.insert(name.text);
    int32_t at = c.addStringConstant(alias.text);
    c.addStringConstant(name.text);
    out.emplace_back(Op::ALIAS, at);
    c.aliasesChanged = true;
}

// `dealias name` at the top level. Besides forgetting the alias here, the
// machine is told to drop it too: it resolves aliases by name at run time, so
// without UNALIAS the name would go on reaching the old slot. A name that is
// no alias is left where it is.
void compileTopLevelDealias(Compiler& c, Parser& p, Code& out) {
    Token keyword = p.consume();
    Token name = p.consume(TokenType::IDENTIFIER); // an error token's text stands for the name
    bool wasAlias = c.aliases.erase(name.text) != 0;
    c.declaredNames.insert(name.text);
    c.aliasesChanged = true;
    if (wasAlias) out.emplace_back(Op::UNALIAS, c.addStringConstant(name.text), keyword.line);
}

void compileTopLevelStatement(Compiler& c, Parser& p, Code& out) {
    const Token& token = p.peek();
    switch (token.type) {
    case TokenType::SEMICOLON:
        MerokError::syntax(INVALID_SYNTAX, token.line, " Unexpected ';' not after individual statements");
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
        c.aliasesChanged = true;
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

// ---- Attached and included files.

// The statements of another file, with the parser that owns their nodes.
struct SourceFile {
    std::vector<Token> tokens;
    std::unique_ptr<Parser> parser;
    std::vector<ASTNode*> heads;      // what each parseStatement returned
    std::vector<ASTNode*> statements; // the same, with multi-assignments spread out
    bool lexError = false;
    std::size_t bytes = 0; // length of the text
    std::string path;      // where it was found
};

// False when the file cannot be read, or holds more than `limit` bytes.
bool readWholeFile(const std::string& path, std::string& text, std::size_t limit) {
    // A folder would read as an empty file; a FIFO or a device could block
    // or never end.
    if (!platform::pathAllowed(path) || platform::isNonRegularFile(path)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        if (text.size() + static_cast<std::size_t>(file.gcount()) > limit) return false;
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
    }
    return true;
}

// The file's parser starts at the nesting depth the pulling statement is at,
// so that files pulled in from deep inside blocks (or from each other) cannot
// together nest deeper than one unit may.
std::unique_ptr<SourceFile> parseSourceFile(const std::string& text, int32_t startDepth) {
    auto file = std::make_unique<SourceFile>();
    Lexer lexer(text, 1);
    file->tokens = lexer.tokenize();
    file->lexError = lexer.hadError;
    file->parser = std::make_unique<Parser>(file->tokens);
    Parser& p = *file->parser;
    p.depth = startDepth;
    while (!p.check(TokenType::END_OF_INPUT)) {
        std::size_t before = p.current;
        if (ASTNode* statement = p.parseStatement()) {
            file->heads.push_back(statement);
            for (ASTNode* s = statement; s != nullptr; s = s->next) file->statements.push_back(s);
        }
        if (p.current == before) p.consume();
    }
    return file;
}

// A relative path the working folder does not have is looked for beside the
// file that names it, so a script runs the same from any folder.
std::string locateSourceFile(const Compiler& c, const std::string& path) {
    if (path.empty() || path[0] == '/' || c.sourceFolder.empty() || std::ifstream(path).is_open()) return path;
    std::string besideNamer = c.sourceFolder + "/" + path;
    return std::ifstream(besideNamer).is_open() ? besideNamer : path;
}

// Opens and parses the file an attach or include names, reporting the
// failures these statements share; nullptr when the unit must not run.
std::unique_ptr<SourceFile> loadSourceFile(Compiler& c, const std::string& path, int32_t line) {
    // A file that includes itself under ever new selectors (or attaches itself
    // under ever new spellings of its path) would recurse until the stack or
    // the memory gives out.
    if (c.fileNestingAborted) return nullptr;
    if (c.fileDepth >= MAX_FILE_DEPTH || c.codeDepth >= Parser::MAX_DEPTH) {
        MerokError::syntax(INVALID_SYNTAX, line, " Nesting too deep");
        c.hadCompileError = true;
        c.fileNestingAborted = true;
        return nullptr;
    }
    if (platform::hasNulByte(path)) {
        MerokError::runtime(INVALID_OPERATION, line,
                            "Cannot open '" + platform::shownPath(path) + "': the path contains a NUL byte");
        c.hadCompileError = true;
        return nullptr;
    }
    const std::string found = locateSourceFile(c, path);
    std::string text;
    if (!readWholeFile(found, text, MAX_SOURCE_BYTES - std::min(c.openSourceBytes, MAX_SOURCE_BYTES))) {
        MerokError::runtime(INVALID_OPERATION, line, "Cannot open '" + path + "'");
        c.hadCompileError = true;
        return nullptr;
    }
    SourceNameScope naming(found);
    std::unique_ptr<SourceFile> file = parseSourceFile(text, c.codeDepth);
    file->bytes = text.size();
    file->path = found;
    // An out-of-range number keeps a unit from running; one in a pulled-in
    // file does the same for the unit that pulls it in. So does nesting too
    // deep, as it would in the unit itself.
    if (file->lexError || file->parser->nestingAborted) c.hadCompileError = true;
    return file;
}

// One more attached or included file open, for as long as it lives.
// The paths that file names are then found beside it, and its reports name it.
struct FileLevel {
    FileLevel(Compiler& c, const SourceFile& file)
        : c(c), bytes(file.bytes), outerFolder(c.sourceFolder), naming(file.path) {
        ++c.fileDepth;
        c.openSourceBytes += bytes;
        c.sourceFolder = folderOf(file.path);
    }
    ~FileLevel() {
        --c.fileDepth;
        c.openSourceBytes -= bytes;
        c.sourceFolder = outerFolder;
    }
    FileLevel(const FileLevel&) = delete;
    FileLevel& operator=(const FileLevel&) = delete;
    Compiler& c;
    std::size_t bytes;
    std::string outerFolder;
    SourceNameScope naming;
};

// The first file to define a name owns it under its alias; a different file
// defining it as well makes the plain name ambiguous.
void claimOwner(std::map<std::string, std::string>& owner, std::map<std::string, std::string>& ownerFile,
                const std::string& name, const std::string& alias, const std::string& path) {
    auto entry = owner.find(name);
    if (entry == owner.end()) {
        owner[name] = alias;
        ownerFile[name] = path;
        return;
    }
    if (ownerFile[name] != path) entry->second = CONFLICT;
}

bool skippedWhenAttached(const ASTNode* node) {
    switch (node->type) {
    case NodeType::IF:
    case NodeType::REPEAT_RANGE:
    case NodeType::REPEAT_WHILE:
    case NodeType::WRITES:
        return true;
    case NodeType::OPERATION:
        if (node->op == Op::WRITE) return true;
        return isStore(node) && node->left != nullptr && node->left->type == NodeType::INPUT;
    default:
        return false;
    }
}

// Selector key of an include: path, mode and the selected names in order.
std::string includeKey(const ASTNode* node) {
    std::vector<std::string> selected = node->names;
    std::sort(selected.begin(), selected.end());
    std::string key = node->name + "::" + node->stringValue;
    for (const std::string& name : selected) key += "," + name;
    return key;
}

bool keptByInclude(const ASTNode* node, const std::string& mode, const std::vector<std::string>& selected) {
    bool definition = isStore(node) || node->type == NodeType::FUNC_DEF || node->type == NodeType::CHAIN_DEFINE;
    if (!definition) return mode != "only";
    bool isSelected = std::find(selected.begin(), selected.end(), node->name) != selected.end();
    if (mode == "only") return isSelected;
    if (mode == "except") return !isSelected;
    return true;
}

} // namespace

std::vector<Instruction> Compiler::compile(const std::vector<Token>& tokens) {
    hadCompileError = false;
    programTooLarge = false;
    codeDepth = 0;
    fileDepth = 0;
    openSourceBytes = 0;
    fileNestingAborted = false;
    loopStack.clear();
    Parser unitParser(tokens);
    parser = &unitParser;

    Code code;
    while (unitParser.current < tokens.size() && !unitParser.check(TokenType::END_OF_INPUT)) {
        std::size_t before = unitParser.current;
        compileTopLevelStatement(*this, unitParser, code);
        if (unitParser.current == before) unitParser.consume();
    }
    parser = nullptr;
    loopStack.clear();
    if (unitParser.hadError || hadCompileError) return {};

    // Execution starts at instruction 0 and skips every function body by its
    // leading jump, so the unit's code sits behind all of them.
    int32_t offset = static_cast<int32_t>(functionCode.size());
    if (offset > 0) relocateJumps(code, 0, offset);
    code.emplace_back(Op::HALT);

    Code program;
    program.reserve(functionCode.size() + code.size());
    program.insert(program.end(), functionCode.begin(), functionCode.end());
    program.insert(program.end(), code.begin(), code.end());
    return program;
}

int32_t Compiler::getVarId(const std::string& name) {
    // At the top level an alias is its target's slot; inside a function body
    // the alias is a local copy and varIds holds it.
    if (!inFunction) {
        if (auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
    }
    if (auto known = varIds.find(name); known != varIds.end()) return known->second;
    int32_t slot = nextVarId++;
    varIds.emplace(name, slot);
    // varNames is indexed by global slot; a number counted inside a function
    // body is a local one and names nothing there.
    if (!inFunction) {
        auto index = static_cast<std::size_t>(slot);
        if (varNames.size() <= index) varNames.resize(index + 1);
        varNames[index] = name;
    }
    return slot;
}

int32_t Compiler::addStringConstant(const std::string& text) {
    stringConstants.push_back(text);
    return static_cast<int32_t>(stringConstants.size() - 1);
}

bool Compiler::reachedByName(const std::string& name) const {
    if (inFunction || varIds.count(name) != 0 || aliases.count(name) != 0) return false;
    // people2:age is a field's name and nothing else.
    if (name.find(':') != std::string::npos) return true;
    std::size_t digits = name.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 == name.size()) return false;
    return chainPrefixes.count(name.substr(0, digits + 1)) != 0;
}

int32_t Compiler::addIntConstant(int64_t value) {
    intConstants.push_back(value);
    return static_cast<int32_t>(intConstants.size() - 1);
}

void Compiler::relocateJumps(std::vector<Instruction>& code, std::size_t from, int32_t offset) {
    for (std::size_t i = from; i < code.size(); ++i) {
        Instruction& in = code[i];
        switch (in.op()) {
        case Op::JUMP:
        case Op::JUMP_IF_FALSE:
        case Op::LOOP_TEST:
        case Op::BREAK_JUMP:
        case Op::CONTINUE_JUMP:
        case Op::TRY_BEGIN:
        case Op::TRY_END:
        case Op::CATCH_END:
            in.operand += offset;
            break;
        case Op::CATCH_TEST:
            in.operand2 += offset;
            break;
        case Op::CHAIN_QUERY:
            in.operand2 += offset;
            if (in.operand3 >= 0) in.operand3 += offset;
            break;
        default:
            break;
        }
    }
}

void Compiler::generateCode(ASTNode* node, std::vector<Instruction>& out) {
    if (node == nullptr) return;
    // `a--z3845 = <a long expression>` compiles the expression 100,000 times:
    // a few kilobytes of source would need tens of gigabytes of code. Past the
    // cap the unit is refused, once, before the host runs out of memory.
    if (programTooLarge) return;
    if (std::size_t size = out.size() + functionCode.size(); size > MAX_PROGRAM_SIZE) {
        programTooLarge = true;
        hadCompileError = true;
        MerokError::runtime(INVALID_OPERATION, 0,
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

void Compiler::renameVars(ASTNode* node, const std::string& alias, const std::set<std::string>& names) {
    // Walked with a list of its own: statement lists and operator chains can
    // be long, and a shared node (one value of a multi-assignment) is renamed once.
    std::vector<ASTNode*> pending{node};
    std::unordered_set<ASTNode*> seen;
    while (!pending.empty()) {
        ASTNode* n = pending.back();
        pending.pop_back();
        if (n == nullptr || !seen.insert(n).second) continue;

        if (n->type == NodeType::VARIABLE || n->type == NodeType::BARE_NAME || isStore(n)) {
            if (names.count(n->name) != 0) n->name = alias + "." + n->name;
        } else if (n->type == NodeType::CHAIN_DEFINE || n->type == NodeType::CHAIN_REF) {
            if (names.count(n->name.substr(0, n->name.find(':'))) != 0) n->name = alias + "." + n->name;
        }

        for (ASTNode* child : {n->left, n->right, n->condition, n->thenBranch, n->elseBranch, n->body,
                               n->start, n->limit, n->step, n->next}) {
            pending.push_back(child);
        }
        pending.insert(pending.end(), n->args.begin(), n->args.end());
    }
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Compiler::genAttach(ASTNode* node, std::vector<Instruction>& out) {
    const std::string path = node->name;
    const std::string alias = node->names.empty() ? std::string() : node->names[0];
    if (attachedFiles.count(path) != 0) {
        printInfo("'" + path + "' already attached.");
        return;
    }
    if (!alias.empty() && declaredNames.count(alias) != 0) {
        MerokError::syntax(INVALID_SYNTAX, node->line, "'" + alias + "' already used as a variable");
        hadCompileError = true;
        return;
    }
    std::unique_ptr<SourceFile> file = loadSourceFile(*this, path, node->line);
    if (file == nullptr) return;
    attachedFiles.insert(path);
    FileLevel level(*this, *file);

    std::set<std::string> defined;
    for (ASTNode* statement : file->statements) {
        if (isStore(statement)) defined.insert(statement->name);
        if (statement->type == NodeType::CHAIN_DEFINE) {
            defined.insert(statement->name);
            claimOwner(chainOwner, chainOwnerFile, statement->name, alias, path);
        }
    }
    if (!alias.empty()) {
        for (ASTNode* head : file->heads) renameVars(head, alias, defined);
    }

    for (ASTNode* statement : file->statements) {
        if (skippedWhenAttached(statement)) continue;
        if (statement->type != NodeType::FUNC_DEF) {
            generateCode(statement, out);
            continue;
        }
        const std::string name = statement->name;
        claimOwner(functionOwner, functionOwnerFile, name, alias, path);
        if (!alias.empty()) {
            statement->name = alias + "." + name;
            generateCode(statement, out);
            aliasFiles[alias] = path;
            continue;
        }
        auto earlier = functionFile.find(name);
        if (earlier != functionFile.end() && earlier->second != path) {
            MerokError::syntax(INVALID_SYNTAX, node->line,
                               "'" + name + "' already defined in '" + earlier->second + "'. Use: attach \"" +
                                   path + "\" as <alias>");
            hadCompileError = true;
            return;
        }
        functionFile[name] = path;
        generateCode(statement, out);
    }
}

void Compiler::genInclude(ASTNode* node, std::vector<Instruction>& out) {
    const std::string path = node->name;
    const std::string key = includeKey(node);
    if (includedSelectors.count(key) != 0) {
        printInfo("'" + path + "' (this selector) already included.");
        return;
    }
    std::unique_ptr<SourceFile> file = loadSourceFile(*this, path, node->line);
    if (file == nullptr) return;
    includedSelectors.insert(key);
    FileLevel level(*this, *file);

    const std::string& mode = node->stringValue;
    for (ASTNode* statement : file->statements) {
        if (!keptByInclude(statement, mode, node->names)) continue;
        if (statement->type == NodeType::FUNC_DEF) {
            int32_t count = ++includeCounts[statement->name];
            if (count > 1) {
                std::string renamed = statement->name + "_" + std::to_string(count);
                printInfo("'" + statement->name + "' already included from another file. Renamed to '" + renamed +
                          "'.");
                statement->name = renamed;
            }
        }
        generateCode(statement, out);
    }
}
