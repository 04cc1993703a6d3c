// Chains: declarations, printing, member and element access, the chain
// built-ins, method calls and exe queries. A chain instruction names its
// chain through a stringConstants entry, or through a pairs or lists entry
// when it needs a second name or a list of keys.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "diag/error.h"

namespace {

using Code = std::vector<Instruction>;

const char* const CONFLICT = "__conflict__";

int32_t sizeOf(const Code& code) { return static_cast<int32_t>(code.size()); }

// The chain's prefix: its name up to the first colon. Elements are bound
// under it (nums1, people2:age), and it is what an attach owns.
std::string prefixOf(const std::string& chain) { return chain.substr(0, chain.find(':')); }

std::string firstName(const ASTNode* node, std::size_t i = 0) {
    return i < node->names.size() ? node->names[i] : std::string();
}

// An instruction naming text in stringConstants, with the line when asked.
void emitNamed(Compiler& c, Code& out, Op op, const std::string& text, int32_t line = 0) {
    out.emplace_back(op, c.addStringConstant(text), line);
}

// An instruction naming two texts through a pairs entry.
void emitPair(Compiler& c, Code& out, Op op, const std::string& first, const std::string& second, int32_t line = 0) {
    out.emplace_back(op, c.addPair(first, second), line);
}

void generateAll(Compiler& c, const std::vector<ASTNode*>& nodes, Code& out) {
    for (ASTNode* node : nodes) c.generateCode(node, out);
}

void pushCount(Code& out, std::size_t count) {
    out.emplace_back(Op::PUSH_INT, static_cast<int32_t>(count));
}

bool leavesItsOwnValues(const ASTNode* value) {
    return value->type == NodeType::POWER_CALL ||
           (value->type == NodeType::EXE && value->isChainTarget);
}

// name:n (keys) = values. A power call or a chain query as the only value
// pushes its results and their count itself.
void genDeclaration(Compiler& c, ASTNode* node, Code& out) {
    if (node->args.size() == 1 && node->args[0] != nullptr && leavesItsOwnValues(node->args[0])) {
        c.generateCode(node->args[0], out);
    } else {
        generateAll(c, node->args, out);
        pushCount(out, node->args.size());
    }
    std::string prefix = prefixOf(node->name);
    c.chainPrefixes.insert(prefix);
    for (std::size_t k = 1; k <= node->args.size(); ++k) {
        c.declaredNames.insert(prefix + std::to_string(k));
    }
    out.emplace_back(Op::CHAIN_DEFINE, c.addList(node->name, node->names));
}

// write name:n. A chain defined by an attached file is printed under its
// alias; one defined by two of them needs the alias written out.
void genPrint(Compiler& c, ASTNode* node, Code& out) {
    std::string chain = node->name;
    if (auto owner = c.chainOwner.find(prefixOf(chain)); owner != c.chainOwner.end()) {
        if (owner->second == CONFLICT) {
            c.reporter.syntax(INVALID_SYNTAX, node->line,
                              "Ambiguous chain '" + chain + "'. Use alias to specify.");
            c.hadCompileError = true;
            return;
        }
        if (!owner->second.empty()) chain = owner->second + "." + chain;
    }
    emitNamed(c, out, Op::CHAIN_PRINT, chain);
}

Op simpleChainOp(const std::string& function) {
    if (function == "len") return Op::CHAIN_LEN;
    if (function == "sort") return Op::CHAIN_SORT;
    if (function == "unique") return Op::CHAIN_UNIQUE;
    if (function == "sum") return Op::CHAIN_SUM;
    if (function == "avg") return Op::CHAIN_AVG;
    if (function == "chainMax") return Op::CHAIN_MAX;
    if (function == "chainMin") return Op::CHAIN_MIN;
    if (function == "reverse") return Op::CHAIN_REVERSE;
    return Op::HALT; // no such function
}

Op valueChainOp(const std::string& function) {
    if (function == "contains") return Op::CHAIN_CONTAINS;
    if (function == "indexOf") return Op::CHAIN_INDEX_OF;
    if (function == "join") return Op::CHAIN_JOIN;
    return Op::HALT;
}

// The chain built-ins. A name that matches none of them emits nothing.
void genChainFunction(Compiler& c, ASTNode* node, Code& out) {
    const std::string& function = node->name;
    std::string chain = firstName(node);
    if (function == "merge") {
        emitPair(c, out, Op::CHAIN_MERGE, chain, firstName(node, 1), node->line);
    } else if (function == "self") {
        generateAll(c, node->args, out);
        pushCount(out, node->args.size());
        emitNamed(c, out, Op::CHAIN_REASSIGN, chain);
    } else if (Op op = simpleChainOp(function); op != Op::HALT) {
        emitNamed(c, out, op, chain, node->line);
    } else if (Op withValue = valueChainOp(function); withValue != Op::HALT) {
        if (!node->args.empty()) c.generateCode(node->args[0], out);
        emitNamed(c, out, withValue, chain, node->line);
    }
}

// exe(name:n, value[, filter]): the two expressions become small subroutines
// behind a JUMP, each ended by RETURN_VOID, which CHAIN_QUERY runs once per
// element with the element bound to the chain's prefix.
void genQuery(Compiler& c, ASTNode* node, Code& out) {
    if (!node->isChainTarget) {
        c.generateCode(node->left, out);
        return;
    }
    const std::string& chain = node->name;
    std::string prefix = prefixOf(chain);
    c.declaredNames.insert(prefix);
    // Inside a function body getVarId would count one of that body's locals;
    // the element variable is a global the machine binds by name itself.
    if (!c.inFunction) c.getVarId(prefix);

    std::size_t jumpAt = out.size();
    out.emplace_back(Op::JUMP);
    int32_t valueBlock = sizeOf(out);
    c.generateCode(node->left, out);
    out.emplace_back(Op::RETURN_VOID);
    int32_t filterBlock = -1;
    if (node->condition != nullptr) {
        filterBlock = sizeOf(out);
        c.generateCode(node->condition, out);
        out.emplace_back(Op::RETURN_VOID);
    }
    out[jumpAt].operand = sizeOf(out);

    // The pair's second name is the element variable.
    Instruction& query = out.emplace_back(Op::CHAIN_QUERY, c.addPair(chain, prefix), node->line);
    query.operand2 = valueBlock;
    query.operand3 = filterBlock;
}

} // namespace

void Compiler::genChainNode(ASTNode* node, std::vector<Instruction>& out) {
    if (node == nullptr) return;
    switch (node->type) {
    case NodeType::CHAIN_DEFINE:
        genDeclaration(*this, node, out);
        break;
    case NodeType::CHAIN_REF:
        genPrint(*this, node, out);
        break;
    case NodeType::CHAIN_MEMBER:
        emitNamed(*this, out, Op::CHAIN_GET_FIELD, node->name);
        break;
    case NodeType::CHAIN_MEMBER_ASSIGN:
        generateCode(node->left, out);
        emitNamed(*this, out, Op::DEFINE_NAMED, node->name);
        break;
    case NodeType::CHAIN_INDEX:
        generateCode(node->left, out);
        emitNamed(*this, out, Op::CHAIN_GET_INDEX, node->name, node->line);
        break;
    case NodeType::CHAIN_INDEX_ASSIGN:
        chainPrefixes.insert(prefixOf(node->name));
        generateCode(node->value, out);
        generateCode(node->left, out);
        emitNamed(*this, out, Op::CHAIN_SET_INDEX, node->name, node->line);
        break;
    case NodeType::CHAIN_INDEX_FIELD:
        generateCode(node->left, out);
        emitPair(*this, out, Op::CHAIN_GET_INDEX_FIELD, node->name, firstName(node));
        break;
    case NodeType::CHAIN_INDEX_FIELD_ASSIGN:
        generateCode(node->value, out);
        generateCode(node->left, out);
        emitPair(*this, out, Op::CHAIN_SET_INDEX_FIELD, node->name, firstName(node));
        break;
    case NodeType::METHOD_CALL:
        // "car2:go": the object, and the method after the first colon.
        generateAll(*this, node->args, out);
        if (std::size_t colon = node->name.find(':'); colon != std::string::npos) {
            emitPair(*this, out, Op::METHOD_CALL, node->name.substr(0, colon), node->name.substr(colon + 1));
        } else {
            emitPair(*this, out, Op::METHOD_CALL, node->name, std::string());
        }
        break;
    case NodeType::INDEXED_METHOD_CALL:
        // The index goes last: the machine takes it first.
        generateAll(*this, node->args, out);
        generateCode(node->left, out);
        emitPair(*this, out, Op::METHOD_CALL_INDEXED, node->name, firstName(node));
        break;
    case NodeType::CHAIN_FUNC_CALL:
        genChainFunction(*this, node, out);
        break;
    case NodeType::EXE:
        genQuery(*this, node, out);
        break;
    default:
        break;
    }
}
