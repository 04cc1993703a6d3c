/*
 * Turns the body of a counting loop into an array of linked records and runs it by following
 * pointers. start walks the dispatch codes between the loop's test and its step, has readStatement
 * pick a runner and turn operands into addresses of numbers, then links the records. run calls one
 * runner after another until one returns nullptr, and that record's address tells the machine
 * where to go on. Runners work on the slots' numbers in place, so there is nothing to write back
 * at the end. run may follow only a start that returned true.
 */
#include "vm/integer_loop.h"

#include <algorithm>
#include <utility>

#include "platform/interrupt.h"
#include "vm/arithmetic.h"

namespace {

using enum Op;
using Statement = IntegerLoop::Statement;
using Runner = IntegerLoop::Runner;

// The operators, in the order the runner tables below are laid out.
constexpr Op OPERATORS[] = {ADD, SUB, MUL, DIV, MOD};
constexpr int32_t OPERATOR_COUNT = 5;

// operatorIndex needs the five opcodes to be consecutive and in this order, or it would pick
// another operator's runner.
static_assert(static_cast<int32_t>(MOD) - static_cast<int32_t>(ADD) == OPERATOR_COUNT - 1);
size_t operatorIndex(Op op) { return static_cast<size_t>(static_cast<int32_t>(op) - static_cast<int32_t>(ADD)); }

constexpr bool divides(Op op) { return op == DIV || op == MOD; }

// The orders a comparison holds for, as Statement::holds has them.
uint8_t ordersHeld(Op compare) {
    // The default serves GE, so any opcode that is not a comparison would be read as GE too.
    switch (compare) {
    case EQ: return 0b010;
    case NE: return 0b101;
    case LT: return 0b001;
    case GT: return 0b100;
    case LE: return 0b011;
    default: return 0b110;
    }
}

// compareIntegers without its switch: the order of a and b as doubles (0
// less, 1 equal, 2 greater; integers are never NaN), looked up in holds.
inline bool compareHolds(uint8_t holds, int64_t a, int64_t b) {
    const double x = static_cast<double>(a);
    const double y = static_cast<double>(b);
    // For 5 and 3 both tests are true and order is 2; LE's 0b011 shifted right by 2 leaves bit 0
    // clear, so 5 <= 3 fails. Integers beyond 2^53 may round to the same double and then count as
    // equal.
    const int order = static_cast<int>(x > y) + static_cast<int>(x >= y);
    return (holds >> order) & 1;
}

template <Op op>
const Statement* runStore(const Statement& s) {
    // The zero test comes before the store, so the machine can repeat the statement from its
    // address. divides(op) is constant in each instantiation, so ADD, SUB and MUL pay nothing for
    // it.
    const int64_t b = *s.b;
    if (divides(op) && b == 0) return nullptr;
    *s.target = arithmetic::integerArithmetic(op, *s.a, b);
    return s.next;
}

template <Op outer, Op inner>
const Statement* runStoreOnto(const Statement& s) {
    const int64_t c = *s.c;
    if (divides(inner) && c == 0) return nullptr;
    const int64_t right = arithmetic::integerArithmetic(inner, *s.b, c);
    // The inner result can be a zero divisor as well: in t / (b % c) with b = 10 and c = 5, right
    // is 0, and the target is still untouched.
    if (divides(outer) && right == 0) return nullptr;
    *s.target = arithmetic::integerArithmetic(outer, *s.a, right);
    return s.next;
}

const Statement* runTest(const Statement& s) { return compareHolds(s.holds, *s.a, *s.b) ? s.next : s.jump; }

template <Op op>
const Statement* runArithmeticTest(const Statement& s) {
    const int64_t b = *s.b;
    if (divides(op) && b == 0) return nullptr;
    return compareHolds(s.holds, arithmetic::integerArithmetic(op, *s.a, b), *s.c) ? s.next : s.jump;
}

// The step and test: next is the body's first statement, jump the exit.
// While no statement stores into the step, its sign is that of the first round.
template <bool upwards>
const Statement* runFixedStep(const Statement& s) {
    // Checked before the counter moves, so the plain step that takes over adds the step once, not
    // twice.
    if (platform::interruptPending()) return nullptr;
    int64_t& counter = *s.target;
    counter = arithmetic::wrappingAdd(counter, *s.a);
    // The limit is inclusive: with step 1 and limit 10, a counter of 10 runs another round and 11
    // leaves, staying in the slot.
    return (upwards ? counter > *s.b : counter < *s.b) ? s.jump : s.next;
}

// Reads the step afresh each round, since the body may change its value, its sign or make it zero.
const Statement* runStep(const Statement& s) {
    const int64_t by = *s.a;
    if (platform::interruptPending() || by == 0) return nullptr;
    int64_t& counter = *s.target;
    counter = arithmetic::wrappingAdd(counter, by);
    return (by < 0 ? counter < *s.b : counter > *s.b) ? s.jump : s.next;
}

// As runStep, with the budget counted down first; its end goes to the stop after the exit.
const Statement* runCountedStep(const Statement& s) {
    // Depends on start placing the stop record directly after the exit. A budget of 2 lets two
    // steps through; the third call makes it -1 and leaves with the counter not advanced.
    if (--*s.budget < 0) return s.jump + 1;
    return runStep(s);
}

// Ends run at the exit and stop records, whose addresses become its result.
const Statement* leave(const Statement&) { return nullptr; }

template <template <Op> class Make, size_t... I>
constexpr std::array<Runner, sizeof...(I)> runnerTable(std::index_sequence<I...>) {
    return {Make<OPERATORS[I]>::runner...};
}
// Function templates cannot be passed as template template arguments, so these structs wrap them
// for runnerTable.
template <Op op> struct StoreRunner { static constexpr Runner runner = &runStore<op>; };
template <Op op> struct ArithmeticTestRunner { static constexpr Runner runner = &runArithmeticTest<op>; };
template <Op outer> struct OntoRunners {
    template <Op inner> struct Of { static constexpr Runner runner = &runStoreOnto<outer, inner>; };
};

constexpr auto STORES = runnerTable<StoreRunner>(std::make_index_sequence<OPERATOR_COUNT>());
constexpr auto ARITHMETIC_TESTS = runnerTable<ArithmeticTestRunner>(std::make_index_sequence<OPERATOR_COUNT>());
// The first index is the outer operator, the second the inner one: STORES_ONTO[0][4] runs t + (b %
// c).
template <size_t... I>
constexpr std::array<std::array<Runner, OPERATOR_COUNT>, OPERATOR_COUNT> ontoTable(std::index_sequence<I...> seq) {
    return {runnerTable<OntoRunners<OPERATORS[I]>::template Of>(seq)...};
}
constexpr auto STORES_ONTO = ontoTable(std::make_index_sequence<OPERATOR_COUNT>());

// An assigned, non-constant Integer: storing an Integer into it changes its number only.
bool holdsStorableInteger(const Value& v) { return arithmetic::isPlainInteger(v) && !v.isConst; }

} // namespace

bool IntegerLoop::operand(std::array<Value, SLOT_COUNT>& slots, const Instruction& in, int64_t base,
                          const int64_t*& out) {
    if (in.op == PUSH_INT) {
        // The array never moves, so the pointer stays good for the loop's life. It has room for
        // three literals per statement, the most a statement reads.
        int64_t& constant = constants[constantCount++];
        constant = in.operand;
        out = &constant;
        return true;
    }
    const Value& slot = fusedSlot(slots, in, base);
    out = &slot.intValue;
    return arithmetic::isPlainInteger(slot);
}

bool IntegerLoop::readStatement(std::array<Value, SLOT_COUNT>& slots, const Instruction* in, uint8_t code,
                                int64_t base, Statement& s) {
    Value* target = nullptr;
    bool integers = false;
    // Indexes into in follow the fused sequence. For x x x op op STORE, in[3] is the inner
    // operator, in[4] the outer one and in[5] the target.
    switch (static_cast<int32_t>(code) - FUSED_BASE) {
    case static_cast<int32_t>(Fused::FUSED_COMPARE_JUMP):
        s.runner = &runTest;
        s.holds = ordersHeld(in[2].op);
        integers = operand(slots, in[0], base, s.a) && operand(slots, in[1], base, s.b);
        break;
    case static_cast<int32_t>(Fused::FUSED_ARITH_COMPARE_JUMP):
        s.runner = ARITHMETIC_TESTS[operatorIndex(in[2].op)];
        s.holds = ordersHeld(in[4].op);
        integers = operand(slots, in[0], base, s.a) && operand(slots, in[1], base, s.b) &&
                   operand(slots, in[3], base, s.c);
        break;
    case static_cast<int32_t>(Fused::FUSED_ARITH2_STORE):
    case static_cast<int32_t>(Fused::FUSED_ARITH2_STORE_STEP):
        s.runner = STORES_ONTO[operatorIndex(in[4].op)][operatorIndex(in[3].op)];
        integers = operand(slots, in[0], base, s.a) && operand(slots, in[1], base, s.b) &&
                   operand(slots, in[2], base, s.c);
        target = &fusedSlot(slots, in[5], base);
        break;
    // These codes share their first four instructions, x x op STORE; start handles a JUMP that
    // follows.
    default: // the a = b op c codes
        s.runner = STORES[operatorIndex(in[2].op)];
        integers = operand(slots, in[0], base, s.a) && operand(slots, in[1], base, s.b);
        target = &fusedSlot(slots, in[3], base);
        break;
    }
    // Nothing has run yet, so refusing here leaves the slots as they were.
    if (!integers || (target && !holdsStorableInteger(*target))) return false;
    s.target = target ? &target->intValue : nullptr;
    return true;
}

bool IntegerLoop::start(std::array<Value, SLOT_COUNT>& slots, const Instruction* code, const uint8_t* codes,
                        int32_t test, int64_t base, int64_t* budget) {
    // LOOP_TEST, the fourth instruction, holds the exit address, and the three-instruction step
    // ends right before it. With test at 10 and exit at 30, the body covers 14 to 26 and the step
    // starts at 27.
    const int32_t exitAddress = code[test + 3].operand;
    const int32_t stepAddress = exitAddress - 3;
    constantCount = 0;
    // Jumps go forward: one is kept as its address until the statement there
    // is read, then pointed at it.
    int32_t count = 0;
    int32_t jumps[INTEGER_LOOP_STATEMENTS][2]; // next and jump, by address (0: none)
    for (int32_t at = test + 4; at < stepAddress; at += integerStatementLength(codes[at])) {
        const uint8_t statement = codes[at];
        Statement& s = statements[count];
        s = Statement{};
        s.address = at;
        jumps[count][0] = jumps[count][1] = 0;
        if (const int32_t jump = integerStatementJump(statement); jump >= 0) {
            const bool isTest = statement == fusedCode(Fused::FUSED_COMPARE_JUMP) ||
                                statement == fusedCode(Fused::FUSED_ARITH_COMPARE_JUMP);
            // A test's jump is its alternative way out, while a store's JUMP replaces its next.
            // Body addresses are at least 4, so 0 is free to mean none.
            jumps[count][isTest ? 1 : 0] = code[at + jump].operand;
        }
        if (!readStatement(slots, code + at, statement, base, s)) return false;
        ++count;
    }
    Statement& step = statements[count];
    step = Statement{};
    step.address = stepAddress;
    // Closes the circle; with an empty body this is the step itself.
    step.next = statements;
    int64_t* stepNumber = &fusedSlot(slots, code[test + 2], base).intValue;
    // Targets point into the slots, so equal addresses mean the body stores into the step. Only
    // without such a store may the sign be fixed for the whole run.
    const bool stepStored =
        std::any_of(statements, statements + count, [&](const Statement& s) { return s.target == stepNumber; });
    if (budget)
        step.runner = &runCountedStep;
    else if (stepStored)
        step.runner = &runStep;
    else
        step.runner = *stepNumber > 0 ? &runFixedStep<true> : &runFixedStep<false>;
    step.a = stepNumber;
    step.b = &fusedSlot(slots, code[test + 1], base).intValue;
    step.target = &fusedSlot(slots, code[test], base).intValue;
    Statement& exit = statements[count + 1];
    exit = Statement{};
    exit.runner = &leave;
    exit.address = exitAddress;
    Statement& stop = statements[count + 2];
    stop = Statement{};
    stop.runner = &leave;
    stop.address = -1;
    step.jump = &exit;
    step.budget = budget;
    // A jump reaches a statement of the body or the step.
    const auto statementAt = [&](int32_t address, int32_t from) {
        // Finding no match leaves i at count, which is the step's record.
        int32_t i = from + 1;
        while (i < count && statements[i].address != address) ++i;
        return &statements[i];
    };
    for (int32_t i = 0; i < count; ++i) {
        Statement& s = statements[i];
        // Without a jump the following record comes next, and after the last statement that is the
        // step.
        s.next = jumps[i][0] ? statementAt(jumps[i][0], i) : &statements[i + 1];
        if (jumps[i][1]) s.jump = statementAt(jumps[i][1], i);
    }
    return true;
}

// The records live in this call's frame only; the results are already in the slots when it
// returns.
int32_t IntegerLoop::startAndRun(std::array<Value, SLOT_COUNT>& slots, const Instruction* code, const uint8_t* codes,
                                 int32_t test, int64_t base, int64_t* budget) {
    IntegerLoop loop;
    return loop.start(slots, code, codes, test, base, budget) ? loop.run() : NOT_STARTED;
}
