// Values, variables, assignment, output and the one-instruction statements.
// An expression's code leaves exactly one value on the stack.
#include <limits>

#include "compiler/compiler.h"
#include "diag/error.h"

namespace {

using Code = std::vector<Instruction>;

bool fitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Inside a function body: the slot a name already has there (a local of the
// body wins over a global known when the definition began). False when the
// body knows no slot for it; `in` is then left as it was.
bool resolveInFunction(const Compiler& c, const std::string& name, Instruction& in) {
    if (c.localNames.count(name) != 0) {
        if (auto local = c.localIds.find(name); local != c.localIds.end()) {
            in.operand = local->second;
            in.local = true;
            return true;
        }
    }
    if (const int32_t* global = c.globals.find(name)) {
        in.operand = *global;
        return true;
    }
    return false;
}

// Slot of a variable read. Reading never allocates, except that a bare name
// statement takes a slot for any declared name. A name no slot is known for
// is looked up by name when the code runs.
void resolveRead(Compiler& c, const std::string& name, bool bareName, Instruction& in) {
    if (c.inFunction) {
        if (!resolveInFunction(c, name, in)) in.byName = true;
        return;
    }
    if (auto alias = c.aliases.find(name); alias != c.aliases.end()) {
        in.operand = alias->second;
        return;
    }
    if (c.isDeclared(name)) {
        if (bareName) {
            in.operand = c.getVarId(name);
            return;
        }
        if (const int32_t* known = c.globals.find(name)) {
            in.operand = *known;
            return;
        }
    }
    in.byName = true;
}

// info name. At the top level a new name gets a slot here (an element name
// a chain makes when the program runs is found by name then). In a function
// body the name reaches a local of the call or a global known at definition
// time; any other name is the global of that name, found when info runs:
// the body's local slot counter is no global slot number.
void genInspectVar(Compiler& c, ASTNode* node, Code& out) {
    Instruction inspect(Op::INSPECT_VAR);
    if (c.reachedByName(node->name)) {
        inspect.byName = true;
        inspect.operand2 = c.addName(node->name);
    } else if (!c.inFunction) {
        inspect.operand = c.getVarId(node->name);
    } else {
        if (!resolveInFunction(c, node->name, inspect)) inspect.byName = true;
        inspect.operand2 = c.addName(node->name);
    }
    out.push_back(std::move(inspect));
}

// Slot of a variable write. Inside a function body a name that is neither a
// local nor a global known at definition time becomes a new local, and the
// instruction carries no name (locals are never bound by name).
void resolveWrite(Compiler& c, const std::string& name, Instruction& in) {
    if (!c.inFunction) {
        if (c.reachedByName(name)) in.byName = true;
        else in.operand = c.getVarId(name);
        in.operand2 = c.addName(name);
        return;
    }
    if (resolveInFunction(c, name, in)) return;
    c.localNames.insert(name);
    in.operand = c.nextLocal++;
    c.localIds[name] = in.operand;
    in.local = true;
}

bool isBinaryOperation(const ASTNode* node) {
    return node != nullptr && node->type == NodeType::OPERATION && node->op != Op::STORE && node->op != Op::WRITE;
}

// The values of a write; the parser may leave a value out, which then
// neither pushes nor counts.
std::vector<ASTNode*> writeValues(const ASTNode* node) {
    std::vector<ASTNode*> values;
    for (ASTNode* value : node->args) {
        if (value != nullptr) values.push_back(value);
    }
    if (values.empty() && node->left != nullptr) values.push_back(node->left);
    return values;
}

// `p -> a, b`: a and b follow p from now on.
void genPointer(Compiler& c, ASTNode* node, Code& out) {
    for (const std::string& follower : node->names) {
        c.declaredNames.insert(follower);
        c.getVarId(follower);
    }
    c.declaredNames.insert(node->name);
    c.getVarId(node->name);
    out.emplace_back(Op::BIND_LIST, c.addList(node->name, node->names), node->line);
    c.built.usesAliases = true;
}

} // namespace

void Compiler::genLiteral(ASTNode* node, std::vector<Instruction>& out) {
    switch (node->valueType) {
    case ValueType::String:
        out.emplace_back(Op::PUSH_STRING, addStringConstant(node->stringValue));
        break;
    case ValueType::Float:
        built.floatConstants.push_back(node->floatValue);
        out.emplace_back(Op::PUSH_FLOAT, static_cast<int32_t>(built.floatConstants.size() - 1));
        break;
    case ValueType::Boolean:
        out.emplace_back(Op::PUSH_BOOL, node->logicValue);
        break;
    default:
        if (fitsInt32(node->intValue)) {
            out.emplace_back(Op::PUSH_INT, static_cast<int32_t>(node->intValue), node->line);
        } else {
            out.emplace_back(Op::PUSH_LONG, addIntConstant(node->intValue), node->line);
        }
        break;
    }
}

void Compiler::genVariable(ASTNode* node, std::vector<Instruction>& out) {
    Instruction load(Op::LOAD, 0, node->line);
    resolveRead(*this, node->name, false, load);
    load.operand2 = addName(node->name);
    out.push_back(load);
}

void Compiler::genOperation(ASTNode* node, std::vector<Instruction>& out) {
    if (node->op == Op::STORE) {
        genStore(node, out);
        return;
    }
    if (node->op == Op::WRITE) {
        genWrite(node, out);
        return;
    }
    // Operators associate to the left, so a long chain (a + b + c + ...) is
    // deep on its left side: walk that side in a loop, not by recursion.
    std::vector<ASTNode*> spine;
    ASTNode* leftmost = node;
    while (isBinaryOperation(leftmost)) {
        spine.push_back(leftmost);
        leftmost = leftmost->left;
    }
    generateCode(leftmost, out);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        generateCode((*it)->right, out);
        out.emplace_back((*it)->op);
    }
}

void Compiler::genStore(ASTNode* node, std::vector<Instruction>& out) {
    if (constNames.count(node->name) != 0) {
        reporter.syntax(INVALID_SYNTAX, node->line, "Cannot reassign constant variable: " + node->name);
        return;
    }
    generateCode(node->left, out);
    if (node->isConst) constNames.insert(node->name);
    declaredNames.insert(node->name);
    Instruction store(Op::STORE, 0, node->line);
    resolveWrite(*this, node->name, store);
    store.constant = node->isConst;
    out.push_back(store);
}

void Compiler::genWrite(ASTNode* node, std::vector<Instruction>& out) {
    std::vector<ASTNode*> values = writeValues(node);
    if (values.empty()) {
        out.emplace_back(Op::WRITE, 0, node->line);
        return;
    }
    ASTNode* first = values.front();
    // A whole chain prints itself.
    if (first->type == NodeType::CHAIN_REF) {
        generateCode(first, out);
        return;
    }
    // A chain query leaves its results and their count.
    if (first->type == NodeType::EXE && first->isChainTarget) {
        generateCode(first, out);
        out.emplace_back(Op::WRITE_VALUES, 0, node->line);
        return;
    }
    for (ASTNode* value : values) generateCode(value, out);
    out.emplace_back(Op::WRITE, static_cast<int32_t>(values.size()), node->line);
}

void Compiler::genSimpleStatement(ASTNode* node, std::vector<Instruction>& out) {
    switch (node->type) {
    case NodeType::NEGATE:
        generateCode(node->left, out);
        out.emplace_back(Op::NEG);
        break;
    case NodeType::NOT:
        generateCode(node->left, out);
        out.emplace_back(Op::NOT);
        break;
    case NodeType::INPUT:
        out.emplace_back(Op::INPUT, addStringConstant(node->stringValue));
        break;
    case NodeType::WRITES: {
        int32_t count = 0;
        for (ASTNode* value : node->args) {
            if (value == nullptr) continue;
            generateCode(value, out);
            ++count;
        }
        out.emplace_back(Op::WRITE_LIST, count, node->line);
        break;
    }
    case NodeType::BARE_NAME: {
        // The value stays on the stack; the hint tells the user how to print it.
        Instruction load(Op::LOAD, 0, node->line);
        resolveRead(*this, node->name, true, load);
        load.operand2 = addName(node->name);
        out.push_back(load);
        out.emplace_back(Op::HINT_WRITE, addName(node->name), node->line);
        break;
    }
    case NodeType::CLEAR_SCREEN:
        out.emplace_back(Op::CLEAR_SCREEN);
        break;
    case NodeType::INSPECT_VAR:
        genInspectVar(*this, node, out);
        break;
    case NodeType::INSPECT_COMMAND:
        out.emplace_back(Op::INSPECT_COMMAND, addStringConstant(node->name));
        break;
    case NodeType::INSPECT_CHAIN:
        out.emplace_back(Op::INSPECT_CHAIN, addStringConstant(node->name));
        break;
    case NodeType::DEALIAS:
        out.emplace_back(Op::UNALIAS, addStringConstant(node->name), node->line);
        break;
    case NodeType::POINTER:
        genPointer(*this, node, out);
        break;
    default:
        break;
    }
}
