// Definitions and calls. Function, method and modifier bodies compile into
// the program's function code (built.code), each behind a jump over itself, so that straight-line
// execution from instruction 0 passes them by; calls compile to CALL,
// POWER_CALL and MODIFIER_HOOK, the built-in words to their own opcodes.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "diag/error.h"

namespace {

using Code = std::vector<Instruction>;

const char* const CONFLICT = "__conflict__";

ASTNode* argAt(const ASTNode* node, std::size_t i) {
    return i < node->args.size() ? node->args[i] : nullptr;
}

int32_t sizeOf(const Code& code) { return static_cast<int32_t>(code.size()); }

void emitWithLine(Code& out, Op op, int32_t line, int32_t operand = 0) {
    out.emplace_back(op, operand, line);
}

// The slot state a body replaces while it is generated and gives back after.
// The loop stack belongs to it: a break inside a function defined in a loop
// body must not see the enclosing loop, which patches only its own list.
struct OuterState {
    std::unordered_map<std::string, int32_t> localIds;
    int32_t nextLocal = 0;
    bool inFunction = false;
    std::set<std::string> localNames;
    std::vector<LoopContext> loopStack;
};

OuterState enterBody(Compiler& c) {
    // A definition nested in a function body does not see that body's locals.
    OuterState outer{std::move(c.localIds), c.nextLocal, c.inFunction, std::move(c.localNames),
                     std::move(c.loopStack)};
    c.localIds.clear();
    c.localNames.clear();
    c.loopStack.clear();
    c.nextLocal = 0;
    c.inFunction = true;
    return outer;
}

void leaveBody(Compiler& c, OuterState& outer) {
    c.localIds = std::move(outer.localIds);
    c.nextLocal = outer.nextLocal;
    c.inFunction = outer.inFunction;
    c.localNames = std::move(outer.localNames);
    c.loopStack = std::move(outer.loopStack);
}

int32_t newLocal(Compiler& c, const std::string& name) {
    int32_t slot = c.nextLocal++;
    c.localIds[name] = slot;
    c.localNames.insert(name);
    return slot;
}

// Every alias made at the top level is copied into a local of its own when
// the function is entered: the function works on the value of the moment.
// The copy reads the aliased variable's slot itself, without a name, so a
// later dealias of the alias does not redirect it. Aliases are taken in name
// order so that the local layout does not depend on hashing.
void emitAliasCopies(Compiler& c, Code& body) {
    std::vector<std::pair<std::string, int32_t>> sorted(c.aliases.begin(), c.aliases.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [alias, globalSlot] : sorted) {
        int32_t localSlot = newLocal(c, alias);
        body.emplace_back(Op::LOAD, globalSlot);
        Instruction store(Op::STORE, localSlot);
        store.local = true;
        body.push_back(store);
    }
}

// Appends a finished body to the function code: its jumps move by the position it
// lands at, and its leading JUMP skips it. Returns that position.
int32_t appendBody(Compiler& c, Code& body) {
    int32_t at = sizeOf(c.built.code);
    Compiler::relocateJumps(body, 1, at);
    body[0].operand = at + sizeOf(body);
    c.built.code.insert(c.built.code.end(), body.begin(), body.end());
    return at;
}

// FUNC_DEF and METHOD_DEF: the body in a list of its own, with locals
// counted from 0 (aliases first, then the parameters), registered under key.
void defineCallable(Compiler& c, ASTNode* node, const std::string& key, bool withAliasCopies) {
    Code body;
    body.emplace_back(Op::JUMP);
    OuterState outer = enterBody(c);
    if (withAliasCopies) emitAliasCopies(c, body);

    FunctionEntry entry;
    entry.params = node->names;
    int32_t first = c.nextLocal;
    for (std::size_t i = 0; i < node->names.size(); ++i) {
        int32_t slot = first + static_cast<int32_t>(i);
        c.localIds[node->names[i]] = slot;
        c.localNames.insert(node->names[i]);
        entry.paramSlots.push_back(slot);
    }
    c.nextLocal = first + static_cast<int32_t>(node->names.size());

    c.generateBlock(node->body, body);
    entry.localCount = c.nextLocal;
    leaveBody(c, outer);
    // A body cut short at the program-size cap is not kept: it would stay in
    // the function code and push every later unit past the cap too.
    if (c.programTooLarge) return;
    body.emplace_back(Op::RETURN_VOID);

    entry.address = appendBody(c, body) + 1;
    c.built.functions[key] = std::move(entry);
}

// One part of a modifier, appended at the end of the function code; returns its address.
int32_t appendModifierPart(Compiler& c, Code& part) {
    int32_t at = sizeOf(c.built.code);
    Compiler::relocateJumps(part, 0, at);
    c.built.code.insert(c.built.code.end(), part.begin(), part.end());
    c.built.code.emplace_back(Op::RETURN_VOID);
    return at;
}

// MODIFIER_DEF: the parts keep the slot rules of the place they are written
// in (globals at the top level); only the loop stack is their own.
void defineModifier(Compiler& c, ASTNode* node) {
    std::size_t jumpAt = c.built.code.size();
    c.built.code.emplace_back(Op::JUMP);

    std::vector<LoopContext> outerLoops = std::move(c.loopStack);
    c.loopStack.clear();
    Code before;
    Code after;
    c.generateBlock(node->body, before);
    c.generateBlock(node->afterBody, after);
    c.loopStack = std::move(outerLoops);
    if (c.programTooLarge) { // cut short at the program-size cap: not kept
        c.built.code.resize(jumpAt);
        return;
    }

    ModifierEntry entry;
    entry.beforeAddress = appendModifierPart(c, before);
    entry.afterAddress = appendModifierPart(c, after);
    c.built.code[jumpAt].operand = sizeOf(c.built.code);
    c.built.modifiers[node->name] = entry;
}

// "f_2" (an included function renamed on its second inclusion) belongs to
// whoever owns "f".
std::string ownershipKey(const std::string& name) {
    std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == name.size()) return name;
    bool digits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, name.end(),
                              [](unsigned char ch) { return std::isdigit(ch) != 0; });
    return digits ? name.substr(0, underscore) : name;
}

// ---- Built-in words.

void generateArgs(Compiler& c, ASTNode* node, std::size_t count, Code& out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (ASTNode* arg = argAt(node, i)) c.generateCode(arg, out);
    }
}

// The slot ADDRESS_OF designates. A name a function body does not know
// becomes one of its locals, as an assignment would make it: the local slot
// counter is not a global slot number, so it cannot stand for a global.
Instruction addressOf(Compiler& c, const std::string& name, int32_t line, bool storeThrough) {
    Instruction ins(Op::ADDRESS_OF, 0, line);
    ins.storeThrough = storeThrough;
    if (c.reachedByName(name)) {
        ins.byName = true;
        ins.operand2 = c.addName(name);
        return ins;
    }
    if (!c.inFunction) {
        ins.operand = c.getVarId(name);
        return ins;
    }
    auto local = c.localIds.find(name);
    if (c.localNames.count(name) != 0 && local != c.localIds.end()) {
        ins.operand = local->second;
        ins.local = true;
    } else if (const int32_t* global = c.globals.find(name)) {
        ins.operand = *global;
    } else {
        ins.operand = newLocal(c, name);
        ins.local = true;
    }
    return ins;
}

void reportAdrTarget(Compiler& c) {
    c.reporter.plain(MerokError::Kind::Syntax, "adr() first argument must be a variable name.");
}

void genAdr(Compiler& c, ASTNode* node, Code& out) {
    ASTNode* target = argAt(node, 0);
    std::string name = target != nullptr ? target->name : std::string();
    if (node->args.size() < 2) {
        if (target == nullptr) {
            reportAdrTarget(c);
        }
        out.push_back(addressOf(c, name, node->line, false));
        return;
    }
    c.generateCode(node->args[1], out);
    if (target->type != NodeType::VARIABLE) {
        reportAdrTarget(c);
    }
    out.push_back(addressOf(c, name, node->line, true));
}

// fetch(h, text), fetch(h, from, text), fetch(h, from, to, text): the missing
// bounds are zeros, so the machine always finds four values.
void genFetch(Compiler& c, ASTNode* node, Code& out) {
    generateArgs(c, node, 1, out);
    switch (node->args.size()) {
    case 0:
    case 1:
        break;
    case 2:
        out.emplace_back(Op::PUSH_INT, 0);
        out.emplace_back(Op::PUSH_INT, 0);
        c.generateCode(node->args[1], out);
        break;
    case 3:
        c.generateCode(node->args[1], out);
        out.emplace_back(Op::PUSH_INT, 0);
        c.generateCode(node->args[2], out);
        break;
    default:
        for (std::size_t i = 1; i < 4; ++i) c.generateCode(node->args[i], out);
        break;
    }
    emitWithLine(out, Op::FILE_FETCH, node->line);
}

void genClear(Compiler& c, ASTNode* node, Code& out) {
    generateArgs(c, node, 1, out);
    bool oneLine = node->args.size() >= 2;
    if (oneLine) c.generateCode(node->args[1], out);
    emitWithLine(out, Op::FILE_CLEAR, node->line, oneLine ? 1 : 0);
}

// parseJson("name", text): the chain name is taken from the literal as written.
void genParseJson(Compiler& c, ASTNode* node, Code& out) {
    ASTNode* chain = argAt(node, 0);
    out.emplace_back(Op::PUSH_STRING, c.addStringConstant(chain != nullptr ? chain->stringValue : ""));
    if (ASTNode* text = argAt(node, 1)) c.generateCode(text, out);
    emitWithLine(out, Op::PARSE_JSON, node->line);
}

void genToJson(Compiler& c, ASTNode* node, Code& out) {
    ASTNode* chain = argAt(node, 0);
    emitWithLine(out, Op::TO_JSON, node->line,
                 c.addStringConstant(chain != nullptr ? chain->name : ""));
}

using WordGenerator = void (*)(Compiler&, ASTNode*, Code&);

// A word either has a generator of its own, or is "its first argCount
// arguments, then op" (with the node's line when withLine).
struct BuiltinWord {
    const char* word;
    WordGenerator generator;
    Op op;
    std::size_t argCount;
    bool withLine;
};

constexpr BuiltinWord BUILTIN_WORDS[] = {
    {"val", nullptr, Op::VAL, 1, false},
    {"adr", genAdr, Op::ADDRESS_OF, 0, true},
    {"create", nullptr, Op::FILE_CREATE, 1, true},
    {"close", nullptr, Op::FILE_CLOSE, 1, true},
    {"plus", nullptr, Op::FILE_PLUS, 3, true},
    {"read", nullptr, Op::FILE_READ, 2, true},
    {"eof", nullptr, Op::FILE_EOF, 1, true},
    {"fetch", genFetch, Op::FILE_FETCH, 0, true},
    {"clear", genClear, Op::FILE_CLEAR, 0, true},
    {"parseJson", genParseJson, Op::PARSE_JSON, 0, true},
    {"toJson", genToJson, Op::TO_JSON, 0, true},
    {"jsonpretty", nullptr, Op::JSON_PRETTY, 1, true},
};

// Returns false when the call names no built-in word.
bool genBuiltinWord(Compiler& c, ASTNode* node, Code& out) {
    for (const BuiltinWord& word : BUILTIN_WORDS) {
        if (node->name != word.word) continue;
        if (word.generator != nullptr) {
            word.generator(c, node, out);
        } else {
            generateArgs(c, node, word.argCount, out);
            emitWithLine(out, word.op, word.withLine ? node->line : 0);
        }
        return true;
    }
    return false;
}

// ---- Calls.

void genCall(Compiler& c, ASTNode* node, Code& out) {
    if (genBuiltinWord(c, node, out)) return;
    std::string name = node->name;
    std::string key = ownershipKey(name);
    if (auto owner = c.functionOwner.find(key); owner != c.functionOwner.end()) {
        if (owner->second == CONFLICT) {
            c.reporter.syntax(INVALID_SYNTAX, node->line,
                              "Ambiguous function '" + key + "'. Use alias to specify.");
            c.hadCompileError = true;
            return;
        }
        if (!owner->second.empty()) name = owner->second + "." + name;
    }
    for (ASTNode* arg : node->args) c.generateCode(arg, out);
    const int64_t arity = static_cast<int64_t>(node->args.size());
    c.built.calls.push_back(CallSite{name + "_" + std::to_string(arity), name, arity});
    emitWithLine(out, Op::CALL, node->line, static_cast<int32_t>(c.built.calls.size() - 1));
}

void genPowerCall(Compiler& c, ASTNode* node, Code& out) {
    for (ASTNode* arg : node->args) c.generateCode(arg, out);
    emitWithLine(out, Op::POWER_CALL, node->line, c.addStringConstant(node->name));
}

// Hooks run around the call: before parts in the order written, after parts
// in reverse, so the first modifier wraps all the others. A modifier not
// defined by now is left out for good, even if it is defined later.
void genModifiedCall(Compiler& c, ASTNode* node, Code& out) {
    std::vector<const std::string*> known;
    for (const std::string& name : node->names) {
        if (c.built.modifiers.count(name) != 0) known.push_back(&name);
    }
    auto hook = [&](const std::string& name, int32_t part) {
        out.emplace_back(Op::MODIFIER_HOOK, c.addStringConstant(name)).operand2 = part;
    };
    for (const std::string* name : known) hook(*name, MODIFIER_BEFORE);
    c.generateCode(node->left, out);
    for (auto it = known.rbegin(); it != known.rend(); ++it) hook(**it, MODIFIER_AFTER);
}

} // namespace

void Compiler::genFunctionNode(ASTNode* node, std::vector<Instruction>& out) {
    if (node == nullptr) return;
    switch (node->type) {
    case NodeType::FUNC_DEF:
        defineCallable(*this, node, node->name + "_" + std::to_string(node->names.size()), true);
        break;
    case NodeType::METHOD_DEF:
        defineCallable(*this, node, node->name, false);
        break;
    case NodeType::MODIFIER_DEF:
        defineModifier(*this, node);
        break;
    case NodeType::CALL:
        genCall(*this, node, out);
        break;
    case NodeType::POWER_CALL:
        genPowerCall(*this, node, out);
        break;
    case NodeType::RETURN:
        generateCode(node->left, out);
        out.emplace_back(Op::RETURN);
        break;
    case NodeType::MODIFIED_CALL:
        genModifiedCall(*this, node, out);
        break;
    default:
        break;
    }
}
