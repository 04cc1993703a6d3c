/*
 * Renders a syntax tree as one line of text by a recursive walk that appends to a single string.
 * node() picks the form by node kind and leaves kinds without a form of their own to generic();
 * list() follows a statement chain and passes each statement back to node(). Text appears in the
 * order of the calls, so a parent writes its opening part before it visits its children. The walk
 * keeps no record of visited nodes: a shared node is printed under each parent, and a cycle would
 * never end.
 */
#include "parser/ast_dump.h"

#include <sstream>

#include "vm/value.h"

namespace {

struct Dumper {
    bool lines;
    std::string out;

    // `inList`: the caller follows `next`; elsewhere a successor is marked
    // "+next", since only statements in a list may have one.
    void node(const ASTNode* n, bool inList = false);
    void list(const ASTNode* first);

    void head(const char* word, const ASTNode* n) {
        out += word;
        if (lines && n->line != 0) out += "@" + std::to_string(n->line);
    }
    // The label is tested before the value type, because a range or default label is not printed
    // as a plain value. The start and end of a range are added by node() as extras.
    void literalValue(const ASTNode* n) {
        if (n->label == CheckLabel::Range || n->label == CheckLabel::Default) {
            out += n->label == CheckLabel::Range ? "range" : "default";
        } else {
            switch (n->valueType) {
            case ValueType::Integer: out += std::to_string(n->intValue); break;
            case ValueType::String: out += "\"" + n->stringValue + "\""; break;
            case ValueType::Float: {
                // Default stream formatting keeps six significant digits and drops trailing zeros:
                // 1.5 prints as 1.5, and 2.0 as 2.
                std::ostringstream text;
                text << n->floatValue;
                out += text.str();
                break;
            }
            case ValueType::Boolean: out += logicWord(n->logicValue, "FALSE"); break;
            default: out += "?" + std::to_string(static_cast<int32_t>(n->valueType)); break;
            }
        }
        if (lines && n->line != 0) out += "@" + std::to_string(n->line);
    }
    void names(const std::vector<std::string>& items) {
        out += "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
        out += "]";
    }
    void nodes(const std::vector<ASTNode*>& items) {
        out += "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            node(items[i]);
        }
        out += "]";
    }
    void generic(const ASTNode* n);
};

void Dumper::list(const ASTNode* first) {
    out += "{";
    for (const ASTNode* s = first; s; s = s->next) {
        if (s != first) out += "; ";
        node(s, true);
    }
    out += "}";
}

void Dumper::node(const ASTNode* n, bool inList) {
    if (!n) {
        out += "_";
        return;
    }
    switch (n->type) {
    case NodeType::LITERAL: {
        literalValue(n);
        // Shows intValue where the value text has not: a range from 1 to 5 gives "range(int=1
        // right=5)", and one starting at 0 gives "range(right=5)".
        const bool otherInt = (n->valueType != ValueType::Integer || n->label == CheckLabel::Range) && n->intValue != 0;
        bool extras = n->left || n->right || otherInt || !n->name.empty();
        if (extras) {
            out += "(";
            std::string sep;
            if (!n->name.empty()) { out += "name=" + n->name; sep = " "; }
            if (otherInt) { out += sep + "int=" + std::to_string(n->intValue); sep = " "; }
            if (n->right) { out += sep + "right="; node(n->right); sep = " "; }
            // Here left holds a chain of statements rather than an operand, hence list() and the
            // "body" label.
            if (n->left) { out += sep + "body="; list(n->left); }
            out += ")";
        }
        break;
    }
    case NodeType::VARIABLE:
        out += n->name;
        if (lines && n->line != 0) out += "@" + std::to_string(n->line);
        break;
    case NodeType::OPERATION:
        if (n->op == Op::STORE) {
            head(n->isConst ? "STORE const" : "STORE", n);
            out += "(" + n->name + ", ";
            node(n->left);
            if (!n->names.empty()) out += ", alias " + n->names.front();
            out += ")";
        } else if (n->op == Op::WRITE) {
            head("WRITE", n);
            out += "(";
            for (std::size_t i = 0; i < n->args.size(); ++i) {
                if (i) out += ", ";
                node(n->args[i]);
            }
            out += ")";
            // Compares pointers, not contents: left has to be the very node that is the first
            // argument, or null when there are none. Anything else is marked in the output.
            if (n->left != (n->args.empty() ? nullptr : n->args.front())) out += "!left";
        } else {
            const char* name = opcodeName(static_cast<int32_t>(n->op));
            head(name ? name : "?", n);
            out += "(";
            // Both operands are printed even when null, so their positions stay readable: an
            // addition without a right side gives "ADD(1, _)".
            node(n->left);
            out += ", ";
            node(n->right);
            out += ")";
        }
        break;
    case NodeType::NEGATE:
    case NodeType::NOT:
        head(nodeTypeName(n->type), n);
        out += "(";
        node(n->left);
        out += ")";
        break;
    default:
        generic(n);
        break;
    }
    if (n->next && !inList) out += "+next";
}

// Prints just the fields that differ from their defaults, so a node with nothing set shows its
// bare kind name, such as "BREAK".
void Dumper::generic(const ASTNode* n) {
    head(nodeTypeName(n->type), n);
    // Marks where the fields begin, since it is not yet known whether there will be any.
    std::string before = out;
    std::string sep;
    auto field = [&](const char* label) {
        out += sep + label + "=";
        sep = " ";
    };
    if (!n->name.empty()) { out += n->name; sep = " "; }
    if (!n->iterator.empty()) { field("iterator"); out += n->iterator; }
    if (!n->stringValue.empty()) { field("str"); out += "\"" + n->stringValue + "\""; }
    if (n->valueType != ValueType::Integer) { field("vt"); out += std::to_string(static_cast<int32_t>(n->valueType)); }
    if (n->intValue != 0) { field("int"); out += std::to_string(n->intValue); }
    if (n->isConst) { out += sep + "const"; sep = " "; }
    if (n->isChainTarget) { out += sep + "chain"; sep = " "; }
    if (!n->names.empty()) { field("names"); names(n->names); }
    if (n->left) { field("left"); node(n->left); }
    if (n->right) { field("right"); node(n->right); }
    if (n->condition) { field("cond"); node(n->condition); }
    // Statement chains go through list(); node() would print the first statement alone and mark it
    // "+next".
    if (n->afterBody) { field("after"); list(n->afterBody); }
    if (n->value) { field("value"); node(n->value); }
    if (n->thenBranch) { field("then"); list(n->thenBranch); }
    if (n->elseBranch) { field("else"); list(n->elseBranch); }
    if (n->start) { field("start"); node(n->start); }
    if (n->limit) { field("limit"); node(n->limit); }
    if (n->step) { field("step"); node(n->step); }
    if (n->body) { field("body"); list(n->body); }
    if (!n->args.empty()) { field("args"); nodes(n->args); }
    // If text was added, the opening parenthesis goes in at the remembered position: "CHAIN_REFx"
    // becomes "CHAIN_REF(x)". Nested calls insert only behind that position, so it stays correct.
    if (out.size() > before.size()) out.insert(before.size(), "(") += ")";
}

} // namespace

std::string dumpNode(const ASTNode* node, bool lines) {
    Dumper dumper{lines, {}};
    dumper.node(node);
    return dumper.out;
}

// list() writes both braces even for a null first, so there are at least two characters to cut and
// an empty list yields an empty string.
std::string dumpList(const ASTNode* first, bool lines) {
    Dumper dumper{lines, {}};
    dumper.list(first);
    // Top-level lists read better without the braces.
    return dumper.out.substr(1, dumper.out.size() - 2);
}
