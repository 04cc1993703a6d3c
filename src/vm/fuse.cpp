#include "vm/fuse.h"

#include <algorithm>

#include "vm/vm.h"

namespace {

using enum Op;

bool isArithmetic(Op op) { return op == ADD || op == SUB || op == MUL || op == DIV || op == MOD; }
bool isComparison(Op op) { return op >= EQ && op <= GE; }
// A slot operand the fused codes reach without a check (see FUSED_LOCAL_LIMIT).
bool fusableSlot(const Instruction& in) {
    return in.operand >= 0 && in.operand < (in.local ? FUSED_LOCAL_LIMIT : SLOT_COUNT);
}
bool isSlotLoad(const Instruction& in) { return in.op == LOAD && !in.byName && fusableSlot(in); }
// A STORE by slot number (a global left to be found by name is stored plainly).
bool isSlotStore(const Instruction& in) { return in.op == STORE && !MerokVM::foundByName(in) && fusableSlot(in); }
bool isSlotStep(const Instruction& in) { return in.op == ADD_TO_SLOT && fusableSlot(in); }
// An operand the fused arithmetic and tests read: a slot or an integer literal.
bool isIntOperand(const Instruction& in) { return isSlotLoad(in) || in.op == PUSH_INT; }

// A jump whose target lies inside the program or just past its end: the fused
// codes go there without the dispatch's bound check.
bool jumpsInside(const std::vector<Instruction>& code, const Instruction& jump) {
    return jump.operand >= 0 && static_cast<size_t>(jump.operand) <= code.size();
}

bool sameSlotOperand(const Instruction& a, const Instruction& b) {
    return a.operand == b.operand && a.local == b.local;
}

// The step of a counting loop jumping back to the test of the same loop: the
// test loads the counter the step adds to and the step it adds.
bool stepsIntoItsTest(const std::vector<Instruction>& code, const Instruction* step) {
    const int32_t target = step[2].operand;
    if (target < 0 || static_cast<size_t>(target) + 4 > code.size()) return false;
    const Instruction* test = &code[static_cast<size_t>(target)];
    // The step, counter and limit in three slots of one kind (all global or
    // all frame-relative): then they are three distinct slots exactly when
    // their numbers differ, which the fused code needs and so need not test.
    const bool distinctSlots = test[0].local == test[1].local && test[1].local == test[2].local &&
                               test[0].operand != test[1].operand && test[0].operand != test[2].operand &&
                               test[1].operand != test[2].operand;
    return isSlotLoad(test[0]) && isSlotLoad(test[1]) && isSlotLoad(test[2]) && test[3].op == LOOP_TEST &&
           jumpsInside(code, test[3]) && sameSlotOperand(test[0], step[1]) && sameSlotOperand(test[2], step[0]) && distinctSlots;
}

// LOAD ADD_TO_SLOT JUMP at step (three instructions there), jumping back to its loop's test.
bool isStepIntoItsTest(const std::vector<Instruction>& code, const Instruction* step) {
    return isSlotLoad(step[0]) && isSlotStep(step[1]) && step[2].op == JUMP && stepsIntoItsTest(code, step);
}

// A JUMP landing on its loop's step (the end of an if's branch in a loop body).
bool jumpsToAStep(const std::vector<Instruction>& code, const Instruction& jump) {
    const int32_t target = jump.operand;
    return target >= 0 && static_cast<size_t>(target) + 3 <= code.size() &&
           isStepIntoItsTest(code, &code[static_cast<size_t>(target)]);
}

// The fused code that starts at code[pc], or the plain one.
// Two chain accesses naming the same chain (the compiler gives each its own constant).
bool sameText(const std::vector<std::string>& strings, int32_t a, int32_t b) {
    const auto inside = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < strings.size(); };
    return inside(a) && inside(b) && strings[static_cast<size_t>(a)] == strings[static_cast<size_t>(b)];
}

uint8_t codeAt(const std::vector<Instruction>& code, const std::vector<std::string>& strings, size_t pc) {
    const size_t left = code.size() - pc;
    const Instruction* in = &code[pc];
    if (left >= 4 && isSlotLoad(in[0]) && isSlotLoad(in[1]) && isSlotLoad(in[2]) && in[3].op == LOOP_TEST &&
        jumpsInside(code, in[3]))
        return fusedCode(Fused::FUSED_LOOP_TEST);
    if (left >= 6 && isIntOperand(in[0]) && isIntOperand(in[1]) && isIntOperand(in[2]) && isArithmetic(in[3].op) &&
        isArithmetic(in[4].op) && isSlotStore(in[5]))
        return fusedCode(left >= 9 && isStepIntoItsTest(code, in + 6) ? Fused::FUSED_ARITH2_STORE_STEP
                                                                      : Fused::FUSED_ARITH2_STORE);
    if (left >= 6 && isIntOperand(in[0]) && isIntOperand(in[1]) && isArithmetic(in[2].op) && isIntOperand(in[3]) &&
        isComparison(in[4].op) && in[5].op == JUMP_IF_FALSE && jumpsInside(code, in[5]))
        return fusedCode(Fused::FUSED_ARITH_COMPARE_JUMP);
    if (left >= 4 && isIntOperand(in[0]) && isIntOperand(in[1])) {
        if (isArithmetic(in[2].op) && isSlotStore(in[3])) {
            if (left >= 7 && isStepIntoItsTest(code, in + 4)) return fusedCode(Fused::FUSED_ARITH_STORE_STEP);
            if (left >= 5 && in[4].op == JUMP && jumpsToAStep(code, in[4]))
                return fusedCode(Fused::FUSED_ARITH_STORE_JUMP_STEP);
            if (left >= 5 && in[4].op == JUMP && jumpsInside(code, in[4]))
                return fusedCode(Fused::FUSED_ARITH_STORE_JUMP);
            return fusedCode(Fused::FUSED_ARITH_STORE);
        }
        if (isComparison(in[2].op) && in[3].op == JUMP_IF_FALSE && jumpsInside(code, in[3]))
            return fusedCode(Fused::FUSED_COMPARE_JUMP);
    }
    if (left >= 3 && isSlotLoad(in[0]) && isSlotStep(in[1]) && in[2].op == JUMP && jumpsInside(code, in[2]))
        return fusedCode(isStepIntoItsTest(code, in) ? Fused::FUSED_STEP_TEST : Fused::FUSED_STEP_JUMP);
    if (left >= 4 && isIntOperand(in[0]) && isIntOperand(in[1]) && isArithmetic(in[2].op) && isArithmetic(in[3].op))
        return fusedCode(Fused::FUSED_ARITH_ONTO);
    if (left >= 4 && isIntOperand(in[0]) && isIntOperand(in[1]) && isArithmetic(in[2].op) && in[3].op == CALL)
        return fusedCode(Fused::FUSED_ARITH_CALL);
    if (left >= 4 && isIntOperand(in[0]) && isIntOperand(in[1]) && isArithmetic(in[2].op) && in[3].op == RETURN)
        return fusedCode(Fused::FUSED_ARITH_RETURN);
    if (left >= 3 && isSlotLoad(in[0]) && isSlotLoad(in[1]) && in[2].op == CALL) return fusedCode(Fused::FUSED_LOAD_PAIR_CALL);
    if (left >= 3 && isIntOperand(in[0]) && isIntOperand(in[1]) && isArithmetic(in[2].op))
        return fusedCode(Fused::FUSED_ARITH);
    if (left >= 3 && in[0].op == PUSH_INT && isComparison(in[1].op) && in[2].op == JUMP_IF_FALSE &&
        jumpsInside(code, in[2]))
        return fusedCode(Fused::FUSED_CONST_COMPARE_JUMP);
    if (left >= 2 && isArithmetic(in[0].op) && isSlotStore(in[1])) return fusedCode(Fused::FUSED_TOP_ARITH_STORE);
    if (left >= 2 && isArithmetic(in[0].op) && in[1].op == RETURN) return fusedCode(Fused::FUSED_TOP_ARITH_RETURN);
    if (left >= 2 && isSlotLoad(in[0]) && in[1].op == RETURN) return fusedCode(Fused::FUSED_LOAD_RETURN);
    if (left >= 4 && isSlotStore(in[0]) && isStepIntoItsTest(code, in + 1)) return fusedCode(Fused::FUSED_STORE_STEP);
    if (left >= 8 && isSlotLoad(in[0]) && in[1].op == CHAIN_GET_INDEX && isIntOperand(in[2]) && isIntOperand(in[3]) &&
        isArithmetic(in[4].op) && isArithmetic(in[5].op) && isSlotLoad(in[6]) && sameSlotOperand(in[6], in[0]) &&
        in[7].op == CHAIN_SET_INDEX) {
        const bool step = left >= 11 && isStepIntoItsTest(code, in + 8);
        if (sameText(strings, in[1].operand, in[7].operand))
            return fusedCode(step ? Fused::FUSED_SAME_ELEMENT_UPDATE_STEP : Fused::FUSED_SAME_ELEMENT_UPDATE);
        return fusedCode(step ? Fused::FUSED_ELEMENT_UPDATE_STEP : Fused::FUSED_ELEMENT_UPDATE);
    }
    if (left >= 2 && isSlotLoad(in[0]) && in[1].op == CHAIN_GET_INDEX) return fusedCode(Fused::FUSED_LOAD_GET_INDEX);
    if (left >= 2 && isSlotLoad(in[0]) && in[1].op == CHAIN_SET_INDEX) return fusedCode(Fused::FUSED_LOAD_SET_INDEX);
    // Two loads, unless the second starts an operation of its own (b + c * 2, c[i]).
    const bool secondStartsArithmetic =
        left >= 4 && isIntOperand(in[1]) && isIntOperand(in[2]) && isArithmetic(in[3].op);
    const bool secondStartsElementAccess =
        left >= 3 && (in[2].op == CHAIN_GET_INDEX || in[2].op == CHAIN_SET_INDEX);
    if (left >= 2 && isSlotLoad(in[0]) && isSlotLoad(in[1]) && !secondStartsArithmetic && !secondStartsElementAccess)
        return fusedCode(Fused::FUSED_LOAD_PAIR);
    return plainCode(in->op);
}

// The step of the counting loop whose test is at test, when the body ends
// there (the step just before the loop's exit), or -1.
int64_t stepOfLoop(const std::vector<Instruction>& code, size_t test) {
    const int64_t stepAt = static_cast<int64_t>(code[test + 3].operand) - 3;
    if (stepAt < static_cast<int64_t>(test) + 4 || !isStepIntoItsTest(code, &code[static_cast<size_t>(stepAt)]) ||
        code[static_cast<size_t>(stepAt) + 2].operand != static_cast<int32_t>(test))
        return -1;
    return stepAt;
}

// The counting loop whose test is at test, with a FUSED_LOOP_TEST there, has a
// body made only of integer statements (at most INTEGER_LOOP_STATEMENTS), none
// of them declaring a constant, whose jumps go forward to a statement of the
// body or to its end; only its last statement goes on with the step itself.
bool isIntegerLoop(const std::vector<Instruction>& code, const std::vector<uint8_t>& codes, size_t test) {
    const int64_t stepAt = stepOfLoop(code, test);
    if (stepAt < 0) return false;
    const size_t body = test + 4;
    const size_t end = static_cast<size_t>(stepAt);
    std::vector<bool> starts(end - body + 1, false);
    std::vector<size_t> targets;
    int32_t statements = 0;
    size_t at = body;
    while (at < end) {
        const uint8_t statement = codes[at];
        const int32_t length = integerStatementLength(statement);
        if (length == 0 || ++statements > INTEGER_LOOP_STATEMENTS || at + static_cast<size_t>(length) > end)
            return false;
        const Instruction& last = code[at + static_cast<size_t>(length) - 1];
        if (last.op == STORE && last.constant) return false;
        const bool goesOnWithTheStep = statement == fusedCode(Fused::FUSED_ARITH_STORE_STEP) ||
                                       statement == fusedCode(Fused::FUSED_ARITH2_STORE_STEP);
        if (goesOnWithTheStep && at + static_cast<size_t>(length) != end) return false;
        if (const int32_t jump = integerStatementJump(statement); jump >= 0) {
            const int32_t target = code[at + static_cast<size_t>(jump)].operand;
            if (target <= static_cast<int32_t>(at) || target > stepAt) return false;
            if (statement == fusedCode(Fused::FUSED_ARITH_STORE_JUMP_STEP) && target != stepAt) return false;
            targets.push_back(static_cast<size_t>(target));
        }
        starts[at - body] = true;
        at += static_cast<size_t>(length);
    }
    starts[end - body] = true;
    // A body of one a = b op c keeps the round loop of its own code, tighter still.
    if (statements == 1 && codes[body] == fusedCode(Fused::FUSED_ARITH_STORE_STEP)) return false;
    return at == end && std::all_of(targets.begin(), targets.end(), [&](size_t target) { return starts[target - body]; });
}

} // namespace

int32_t integerStatementLength(uint8_t code) {
    switch (static_cast<int32_t>(code) - FUSED_BASE) {
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE):
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE_STEP):
    case static_cast<int32_t>(Fused::FUSED_COMPARE_JUMP): return 4;
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE_JUMP):
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE_JUMP_STEP): return 5;
    case static_cast<int32_t>(Fused::FUSED_ARITH2_STORE):
    case static_cast<int32_t>(Fused::FUSED_ARITH2_STORE_STEP):
    case static_cast<int32_t>(Fused::FUSED_ARITH_COMPARE_JUMP): return 6;
    default: return 0;
    }
}

int32_t integerStatementJump(uint8_t code) {
    switch (static_cast<int32_t>(code) - FUSED_BASE) {
    case static_cast<int32_t>(Fused::FUSED_COMPARE_JUMP): return 3;
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE_JUMP):
    case static_cast<int32_t>(Fused::FUSED_ARITH_STORE_JUMP_STEP): return 4;
    case static_cast<int32_t>(Fused::FUSED_ARITH_COMPARE_JUMP): return 5;
    default: return -1;
    }
}

uint8_t plainCode(Op op) {
    const auto opcode = static_cast<uint8_t>(op);
    if (opcode >= FUSED_BASE || !opcodeName(opcode)) return NO_EFFECT_CODE;
    return opcode;
}

std::vector<uint8_t> fuseProgram(const std::vector<Instruction>& program, const std::vector<std::string>& strings,
                                 bool fuse) {
    std::vector<uint8_t> codes(program.size() + 1, END_CODE);
    for (size_t pc = 0; pc < program.size(); ++pc)
        codes[pc] = fuse ? codeAt(program, strings, pc) : plainCode(program[pc].op);
    // A loop's test is decided after its body's codes.
    for (size_t pc = 0; pc < program.size(); ++pc)
        if (codes[pc] == fusedCode(Fused::FUSED_LOOP_TEST) && isIntegerLoop(program, codes, pc))
            codes[pc] = fusedCode(Fused::FUSED_INTEGER_LOOP);
    return codes;
}

const char* fusedName(uint8_t code) {
    switch (static_cast<int32_t>(code) - FUSED_BASE) {
#define MEROK_FUSED_NAME(name, sequence) \
    case static_cast<int32_t>(Fused::name): return #name;
        MEROK_FUSED(MEROK_FUSED_NAME)
#undef MEROK_FUSED_NAME
    }
    return nullptr;
}
