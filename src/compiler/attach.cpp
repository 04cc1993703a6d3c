// attach and include: the statements of another file compiled into the unit,
// renamed under an alias or filtered by a selector, each file once.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <unordered_set>

#include "compiler/compiler.h"
#include "diag/colour.h"
#include "diag/error.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

const char* const CONFLICT = "__conflict__";
void printInfo(const std::string& message) {
    std::cout << colour::magenta() << "[MEROK-INFO]" << colour::reset() << " :: " << message << "\n";
    std::cout.flush();
}

bool isStore(const ASTNode* node) {
    return node->type == NodeType::OPERATION && node->op == Op::STORE;
}

// The statements of another file, with the parser that owns their nodes.
struct SourceFile {
    std::string text; // what the tokens point into
    std::unique_ptr<Lexer> lexer;
    std::unique_ptr<Parser> parser;
    std::vector<ASTNode*> heads;      // what each parseStatement returned
    std::vector<ASTNode*> statements; // the same, with multi-assignments spread out
    bool lexError = false;
    std::size_t bytes = 0; // length of the text
    std::string path;      // where it was found
};

// The file's parser starts at the nesting depth the pulling statement is at,
// so that files pulled in from deep inside blocks (or from each other) cannot
// together nest deeper than one unit may.
// Numbers out of range are reported before anything the parser says.
std::unique_ptr<SourceFile> parseSourceFile(Compiler& c, std::string text, int32_t startDepth) {
    auto file = std::make_unique<SourceFile>();
    file->text = std::move(text);
    file->bytes = file->text.size();
    Lexer scan(file->text, 1);
    scan.reporter = &c.reporter;
    file->lexError = !scan.scanClean();
    file->lexer = std::make_unique<Lexer>(file->text, 1);
    file->parser = std::make_unique<Parser>(*file->lexer, c.powers, c.reporter);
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
        c.reporter.syntax(INVALID_SYNTAX, line, " Nesting too deep");
        c.hadCompileError = true;
        c.fileNestingAborted = true;
        return nullptr;
    }
    if (platform::hasNulByte(path)) {
        c.reporter.runtime(INVALID_OPERATION, line,
                           "Cannot open '" + platform::shownPath(path) + "': the path contains a NUL byte");
        c.hadCompileError = true;
        return nullptr;
    }
    const std::string found = locateSourceFile(c, path);
    // A FIFO or a device could block or never end.
    std::optional<std::string> text;
    if (platform::pathAllowed(found) && !platform::isNonRegularFile(found))
        text = platform::readWholeFile(found, MAX_SOURCE_BYTES - std::min(c.openSourceBytes, MAX_SOURCE_BYTES));
    if (!text) {
        c.reporter.runtime(INVALID_OPERATION, line, "Cannot open '" + path + "'");
        c.hadCompileError = true;
        return nullptr;
    }
    SourceNameScope naming(c.reporter, found);
    std::unique_ptr<SourceFile> file = parseSourceFile(c, std::move(*text), c.codeDepth);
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
        : c(c), bytes(file.bytes), outerFolder(c.sourceFolder), naming(c.reporter, file.path) {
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
    if (!alias.empty() && isDeclared(alias)) {
        reporter.syntax(INVALID_SYNTAX, node->line, "'" + alias + "' already used as a variable");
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
            reporter.syntax(INVALID_SYNTAX, node->line,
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
