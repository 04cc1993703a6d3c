// if, the two repeat loops, break and continue, check and when. Jump targets
// are indices into the list being generated; forward jumps are emitted with
// a placeholder target and patched once their destination is known.
#include <cstdint>
#include <string>

#include "compiler/compiler.h"
#include "diag/error.h"

namespace {

using Code = std::vector<Instruction>;

// break and continue are emitted with this target and patched by their loop.
constexpr int32_t UNRESOLVED = -1;

int32_t here(const Code& out) { return static_cast<int32_t>(out.size()); }

std::size_t emit(Code& out, Op op, int32_t operand = 0, int32_t line = 0) {
    out.emplace_back(op, operand, line);
    return out.size() - 1;
}

// Resolves the break and continue placeholders of one loop. Only its own
// body is scanned: inner loops have resolved theirs already, and a
// placeholder before the body belongs to an enclosing loop.
void patchLoopExits(Code& out, const LoopContext& loop) {
    for (std::size_t i = static_cast<std::size_t>(loop.bodyStart); i < out.size(); ++i) {
        Instruction& in = out[i];
        if (in.operand != UNRESOLVED) continue;
        if (in.op == Op::BREAK_JUMP) in.operand = loop.breakTarget;
        if (in.op == Op::CONTINUE_JUMP) in.operand = loop.continueTarget;
    }
}

// The error names a `then` clause may be labelled with. Any other label, or
// none, catches every error.
struct CatchLabel {
    const char* name;
    ErrCode code;
};

constexpr CatchLabel CATCH_LABELS[] = {
    {"UNDEFINED_VAR", UNDEFINED_VAR},         {"UNINITIALIZED_VAR", UNINITIALIZED_VAR},
    {"DIVISION_BY_ZERO", DIVISION_BY_ZERO},   {"FUNC_NOT_FOUND", FUNC_NOT_FOUND},
    {"FIELD_NOT_FOUND", FIELD_NOT_FOUND},     {"CHAIN_NOT_FOUND", CHAIN_NOT_FOUND},
    {"MISSING_SEMICOLON", MISSING_SEMICOLON}, {"INVALID_SYNTAX", INVALID_SYNTAX},
    {"TYPE_MISMATCH", TYPE_MISMATCH},         {"INVALID_OPERATION", INVALID_OPERATION},
};

int32_t catchCode(const std::string& label) {
    for (const CatchLabel& entry : CATCH_LABELS) {
        if (label == entry.name) return entry.code;
    }
    return 0;
}

// The rungs of an else-if ladder one after the other (a loop, so a long
// ladder does not recurse); every rung's end jump leads past the last one.
void genIf(Compiler& c, ASTNode* node, Code& out) {
    std::vector<std::size_t> toEnd;
    for (;;) {
        c.generateCode(node->condition, out);
        std::size_t toElse = emit(out, Op::JUMP_IF_FALSE);
        c.generateBlock(node->thenBranch, out);
        toEnd.push_back(emit(out, Op::JUMP));
        out[toElse].operand = here(out);
        if (node->elseBranch == nullptr || node->elseBranch->type != NodeType::IF) break;
        node = node->elseBranch;
    }
    c.generateBlock(node->elseBranch, out);
    for (std::size_t jump : toEnd) out[jump].operand = here(out);
}

void genRepeatWhile(Compiler& c, ASTNode* node, Code& out) {
    LoopContext loop;
    loop.loopStart = here(out);
    loop.continueTarget = loop.loopStart;
    c.generateCode(node->condition, out);
    std::size_t exit = emit(out, Op::JUMP_IF_FALSE);
    loop.bodyStart = here(out);

    c.loopStack.push_back(loop);
    c.generateBlock(node->body, out);
    emit(out, Op::JUMP, loop.loopStart);
    loop.breakTarget = here(out);
    out[exit].operand = loop.breakTarget;
    patchLoopExits(out, loop);
    c.loopStack.pop_back();
}

// Slot of a counting loop's counter or hidden variable: a global at the top
// level, always a local inside a function body.
int32_t loopSlot(Compiler& c, const std::string& name) {
    if (c.inFunction) c.localNames.insert(name);
    return c.getVarId(name);
}

void emitSlotOp(Code& out, Op op, int32_t slot, int32_t line, bool local) {
    out.emplace_back(op, slot, line);
    out.back().local = local;
}

// The limit and step live in variables named after the loop's line, so two
// counting loops that begin on one line share them.
void genRepeatRange(Compiler& c, ASTNode* node, Code& out) {
    const int32_t line = node->line;
    const bool local = c.inFunction;
    const std::string lineText = std::to_string(line);
    int32_t counter = loopSlot(c, node->iterator);
    int32_t limit = loopSlot(c, "__limit_" + lineText);
    int32_t step = loopSlot(c, "__step_" + lineText);
    c.declaredNames.insert(node->iterator);

    c.generateCode(node->start, out);
    emitSlotOp(out, Op::STORE, counter, line, local);
    c.generateCode(node->limit, out);
    emitSlotOp(out, Op::STORE, limit, line, local);
    c.generateCode(node->step, out);
    emitSlotOp(out, Op::STORE, step, line, local);

    LoopContext loop;
    loop.loopStart = here(out);
    emitSlotOp(out, Op::LOAD, counter, line, local);
    emitSlotOp(out, Op::LOAD, limit, line, local);
    emitSlotOp(out, Op::LOAD, step, line, local);
    std::size_t exit = emit(out, Op::LOOP_TEST, 0, line);
    loop.bodyStart = here(out);

    c.loopStack.push_back(loop);
    c.generateBlock(node->body, out);
    loop.continueTarget = here(out);
    emitSlotOp(out, Op::LOAD, step, line, local);
    emitSlotOp(out, Op::ADD_TO_SLOT, counter, line, local);
    emit(out, Op::JUMP, loop.loopStart, line);
    loop.breakTarget = here(out);
    out[exit].operand = loop.breakTarget;
    patchLoopExits(out, loop);
    c.loopStack.pop_back();
}

// An integer label (or both ends of a range) in the operands when it fits
// in 32 bits, else in intConstants, as PUSH_LONG keeps its value.
void emitIntegerCase(Compiler& c, Code& out, Op op, int64_t low, int64_t high) {
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    const bool wide = !fits(low) || !fits(high);
    Instruction& in = out.emplace_back(op, wide ? c.addIntConstant(low) : static_cast<int32_t>(low));
    if (op == Op::CASE_RANGE) in.operand2 = wide ? c.addIntConstant(high) : static_cast<int32_t>(high);
    in.wide = wide;
}

// The subject stays on the stack while the labels are tested against it.
void genCheck(Compiler& c, ASTNode* node, Code& out) {
    c.generateCode(node->left, out);
    std::vector<std::size_t> toEnd;
    for (ASTNode* label : node->args) {
        if (label == nullptr) continue;
        switch (label->label) {
        case CheckLabel::Integer:
            emitIntegerCase(c, out, Op::CASE_INT, label->intValue, 0);
            break;
        case CheckLabel::Range: {
            int64_t high = label->right != nullptr ? label->right->intValue : 0;
            emitIntegerCase(c, out, Op::CASE_RANGE, label->intValue, high);
            break;
        }
        case CheckLabel::Default:
            c.generateBlock(label->left, out);
            continue;
        case CheckLabel::String:
            emit(out, Op::CASE_STRING, c.addStringConstant(label->stringValue));
            break;
        }
        std::size_t next = emit(out, Op::JUMP_IF_FALSE);
        c.generateBlock(label->left, out);
        toEnd.push_back(emit(out, Op::JUMP));
        out[next].operand = here(out);
    }
    for (std::size_t jump : toEnd) out[jump].operand = here(out);
    emit(out, Op::POP);
}

// Guarded body, then one handler per `then` clause; each handler tests the
// pending error and passes on to the next when it does not match.
void genWhen(Compiler& c, ASTNode* node, Code& out) {
    const int32_t line = node->line;
    std::size_t begin = emit(out, Op::TRY_BEGIN, 0, line);
    c.generateBlock(node->body, out);
    std::size_t end = emit(out, Op::TRY_END, 0, line);
    out[begin].operand = here(out);

    std::vector<std::size_t> handlerEnds;
    for (ASTNode* clause : node->args) {
        if (clause == nullptr || clause->type != NodeType::THEN_CLAUSE) continue;
        std::size_t test = emit(out, Op::CATCH_TEST, catchCode(clause->name), clause->line);
        c.generateBlock(clause->body, out);
        handlerEnds.push_back(emit(out, Op::CATCH_END, 0, line));
        out[test].operand2 = here(out);
    }
    out[end].operand = here(out);
    for (std::size_t handlerEnd : handlerEnds) out[handlerEnd].operand = here(out);
}

} // namespace

void Compiler::genControl(ASTNode* node, std::vector<Instruction>& out) {
    switch (node->type) {
    case NodeType::IF:
        genIf(*this, node, out);
        break;
    case NodeType::REPEAT_WHILE:
        genRepeatWhile(*this, node, out);
        break;
    case NodeType::REPEAT_RANGE:
        genRepeatRange(*this, node, out);
        break;
    case NodeType::BREAK:
        // Outside any loop there is nothing to leave.
        if (!loopStack.empty()) emit(out, Op::BREAK_JUMP, UNRESOLVED, node->line);
        break;
    case NodeType::CONTINUE:
        if (!loopStack.empty()) emit(out, Op::CONTINUE_JUMP, UNRESOLVED, node->line);
        break;
    case NodeType::CHECK:
        genCheck(*this, node, out);
        break;
    case NodeType::WHEN:
        genWhen(*this, node, out);
        break;
    default:
        break;
    }
}
