// The machine's fetch-and-dispatch loop: the plain opcodes, and the fused
// codes of vm/fuse.h with their way back to the plain instructions.
//
// With GCC and Clang every handler ends by jumping straight to the next
// instruction's handler through a table of label addresses; elsewhere (or with
// MEROK_SWITCH_DISPATCH defined) the same handlers are the cases of one
// switch. The macros below are the only difference between the two.
#include "platform/interrupt.h"
#include "vm/arithmetic.h"
#include "vm/fuse.h"
#include "vm/integer_loop.h"
#include "vm/vm.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <climits>
#include <iostream>

#if defined(__GNUC__) && !defined(MEROK_SWITCH_DISPATCH)
#define MEROK_THREADED 1
#else
#define MEROK_THREADED 0
#endif

namespace {

using enum Op;
using arithmetic::compareIntegers;
using arithmetic::isPlainInteger;
using arithmetic::wrappingAdd;

// pop().intValue without moving the value out.
int64_t popIntValue(OperandStack& stack) {
    if (stack.empty()) return 0;
    int64_t number = stack.back().intValue;
    stack.pop_back();
    return number;
}

// The slot a LOAD or STORE by slot number reaches when no alias is in play:
// base is the top frame's base slot, 0 outside calls (where local operands
// are absolute). nullptr for a number outside the slots.
inline Value* slotOf(std::array<Value, SLOT_COUNT>& slots, const Instruction& in, int64_t base) {
    const int64_t index = in.operand + (in.local ? base : 0);
    if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(SLOT_COUNT)) return nullptr;
    return &slots[static_cast<size_t>(index)];
}

// fusedSlot reaches frame-relative slots unchecked.
static_assert(MAX_FRAME_BASE + FUSED_LOCAL_LIMIT < SLOT_COUNT);

// What STORE writes for an Integer into a slot that isStorable: the type and
// intValue, the flags; the other payloads stay.
inline void storeInteger(Value& target, int64_t number, bool constant) {
    target.setFlags(ValueType::Integer, true, false, constant); // target is assigned and not constant
    target.intValue = number;
}

// Value::integer(number) pushed (on a full stack: refused, the overflow marked).
inline void pushInteger(OperandStack& stack, int64_t number) {
    stack.emplace_back().setPlainInteger(number);
}

static_assert(offsetof(Value, initialized) == 1 && offsetof(Value, isConst) == 3);
// An assigned slot that is not constant: what a fused store writes into.
inline bool isStorable(const Value& v) {
    uint32_t flags;
    std::memcpy(&flags, &v, sizeof flags);
    return (flags & 0xFF00FF00u) == 0x00000100u; // initialized 1, isConst 0
}

// The Integer a LOAD by slot or a PUSH_INT pushes, when it pushes a defined
// Integer without reporting anything (the fused codes run only without aliases).
inline bool fusedInteger(std::array<Value, SLOT_COUNT>& slots, const Instruction& in, int64_t base, int64_t& out) {
    if (in.op == PUSH_INT) {
        out = in.operand;
        return true;
    }
    const Value& slot = fusedSlot(slots, in, base);
    if (!isPlainInteger(slot)) return false;
    out = slot.intValue;
    return true;
}

// a = b op c as the plain instructions at ip[0..3] (two operands, the
// operator, STORE) do it without a report; false, with nothing written, when
// they would take another path (an operand not an Integer, a zero divisor, a
// target unassigned or constant).
[[gnu::always_inline]] inline bool arithStore(std::array<Value, SLOT_COUNT>& slots, const Instruction* ip,
                                              int64_t base) {
    int64_t a, b;
    if (!fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b)) return false;
    const Op op = ip[2].op;
    if (b == 0 && (op == DIV || op == MOD)) return false;
    Value& target = fusedSlot(slots, ip[3], base);
    if (!isStorable(target)) return false;
    storeInteger(target, arithmetic::integerArithmetic(op, a, b), ip[3].constant);
    return true;
}

// a = t op (b op c) at ip[0..5] (three operands, the two operators, STORE),
// as arithStore.
[[gnu::always_inline]] inline bool arith2Store(std::array<Value, SLOT_COUNT>& slots, const Instruction* ip,
                                               int64_t base) {
    int64_t t, b, c;
    if (!fusedInteger(slots, ip[0], base, t) || !fusedInteger(slots, ip[1], base, b) ||
        !fusedInteger(slots, ip[2], base, c))
        return false;
    const Op inner = ip[3].op;
    const Op outer = ip[4].op;
    if (c == 0 && (inner == DIV || inner == MOD)) return false;
    const int64_t right = arithmetic::integerArithmetic(inner, b, c);
    if (right == 0 && (outer == DIV || outer == MOD)) return false;
    Value& target = fusedSlot(slots, ip[5], base);
    if (!isStorable(target)) return false;
    storeInteger(target, arithmetic::integerArithmetic(outer, t, right), ip[5].constant);
    return true;
}

// c[i] = c[i] + (b op c) as the plain instructions at ip[0..7] do it without
// a report: an element read, t op (b op c) on it, and the result written to
// the element of the same index (of the same chain when same, which the fuse
// pass found from their texts, so the element read is the one written; of
// either otherwise). False, with nothing written, where they would take
// another path.
template <bool same>
[[gnu::always_inline]] inline bool elementUpdate(MerokVM& vm, const Instruction* ip, int64_t base) {
    const Value& index = fusedSlot(vm.slots, ip[0], base);
    int64_t b, c;
    if (!index.initialized || index.undefined || !fusedInteger(vm.slots, ip[2], base, b) ||
        !fusedInteger(vm.slots, ip[3], base, c))
        return false;
    const int32_t from = vm.knownElementSlot(ip[1].operand, index.intValue);
    const int32_t to = same ? from : vm.knownElementSlot(ip[7].operand, index.intValue);
    if (from < 0 || to < 0 || !isPlainInteger(vm.slots[static_cast<size_t>(from)])) return false;
    const Op inner = ip[4].op;
    const Op outer = ip[5].op;
    if (c == 0 && (inner == DIV || inner == MOD)) return false;
    const int64_t right = arithmetic::integerArithmetic(inner, b, c);
    if (right == 0 && (outer == DIV || outer == MOD)) return false;
    // What the element store writes: the fresh Integer the arithmetic made.
    Value& element = vm.slots[static_cast<size_t>(to)];
    element.setPlainInteger(arithmetic::integerArithmetic(outer, vm.slots[static_cast<size_t>(from)].intValue, right));
    element.floatValue = 0.0;
    element.strValue.clear();
    return true;
}

// Where the frame of a call by its fast path begins, or -1 when the call
// must take opCall's way (limits, reports, Ctrl+C, an unknown name, missing
// arguments: of arguments, so many are on the stack).
[[gnu::always_inline]] inline int32_t directFrameBase(const MerokVM& vm, const MerokVM::CallTarget& target, size_t arguments) {
    if (!target.direct || platform::interruptPending() || vm.frames.size() >= static_cast<size_t>(MAX_FRAMES) ||
        vm.stack.size() < arguments)
        return -1;
    const int32_t frameBase =
        vm.frames.empty() ? vm.slotTop : std::max(vm.frames.back().baseSlot + FRAME_WINDOW, vm.slotTop);
    return frameBase >= target.lowestBase && frameBase <= target.highestBase ? frameBase : -1;
}

// Pushes the frame of a fast-path call, whose arguments are in place.
[[gnu::always_inline]] inline void enterDirectFrame(MerokVM& vm, const FunctionEntry& e, int32_t frameBase, int32_t returnAddress) {
    vm.frames.push_back(CallFrame{returnAddress, frameBase, vm.slotTop});
    const int64_t top = frameBase + static_cast<int64_t>(e.localCount) + LOCAL_HEADROOM;
    vm.slotTop = static_cast<int32_t>(std::clamp<int64_t>(top, frameBase, SLOT_COUNT));
}

// The step, the jump back and the test of a counting loop, for the fused
// codes: stepAt is the step's LOAD ADD_TO_SLOT JUMP (to its loop's
// FUSED_LOOP_TEST, whose counter and step loads are the step's slots; the
// fuse pass takes only loops whose step, counter and limit are three distinct
// slots, since one kept in the counter's own slot would be read after the add
// there). False, with nothing done, where the plain instructions must run
// (Ctrl+C is theirs to see at the jump back); else the counter has moved and
// next is where the loop goes on.
[[gnu::always_inline]] inline bool stepAndTest(std::array<Value, SLOT_COUNT>& slots, const Instruction* code,
                                               const Instruction* stepAt, int64_t base, int32_t& next) {
    const Instruction* test = code + stepAt[2].operand;
    const Value& step = fusedSlot(slots, stepAt[0], base);
    Value& counter = fusedSlot(slots, stepAt[1], base);
    const Value& limit = fusedSlot(slots, test[1], base);
    if (platform::interruptPending() || !isPlainInteger(step) || !isPlainInteger(counter) || !isPlainInteger(limit) ||
        step.intValue == 0)
        return false;
    counter.intValue = wrappingAdd(counter.intValue, step.intValue);
    const bool finished = step.intValue < 0 ? counter.intValue < limit.intValue : counter.intValue > limit.intValue;
    next = finished ? test[3].operand : stepAt[2].operand + 4;
    return true;
}

// Pops the top frame for RETURN's fast path (the value stays on top of the
// stack); the return address.
[[gnu::always_inline]] inline int32_t leaveDirectFrame(MerokVM& vm) {
    const CallFrame frame = vm.frames.back();
    vm.slotTop = std::max(frame.savedSlotTop, vm.keptSlotTop);
    if (frame.savedContext) [[unlikely]] vm.savedContexts.pop_back();
    vm.frames.pop_back();
    // A return out of the frame that entered a guarded block leaves the block.
    if (vm.inTry && vm.frames.size() < vm.tryFrameDepth) vm.leaveGuardForStop();
    return frame.returnAddress;
}

// The program a run works on, for as long as the run lasts.
class RunningProgram {
public:
    RunningProgram(MerokVM& vm, const Program& program) : vm(vm) {
        vm.program = &program;
        vm.aliasMode = program.usesAliases;
    }
    ~RunningProgram() { vm.program = &Program::empty(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

private:
    MerokVM& vm;
};

} // namespace

void MerokVM::execute(const Program& run) {
    RunningProgram running(*this, run);
    ++runNumber; // empties the chain-access cache
    reportedUndefined.clear();
    foundNames.assign(run.names.size(), FoundName());
    // The slot limit is reported once per run: a later shell entry that is
    // refused a slot says so too, instead of printing nothing.
    memoryLimitReported = false;
    stack.clear();
    jumpPending = false;
    stopRequested = false;
    resetCallTargets();

    // Aliases resolve names on every load and store: a program run with them
    // gets no fused codes and no fast paths for variables.
    const bool aliases = aliasMode;
    // Fused codes reach frame-relative slots unchecked: every frame a run
    // pushes begins at or below MAX_FRAME_BASE, and so must those it starts
    // with (only hand-made ones could lie elsewhere).
    const bool framesFit = std::all_of(frames.begin(), frames.end(), [](const CallFrame& frame) {
        return frame.baseSlot >= 0 && frame.baseSlot <= MAX_FRAME_BASE;
    });
    const std::vector<uint8_t> codes = fuseProgram(run.code, run.stringConstants, !aliases && framesFit);
    // The top frame's base slot, 0 outside calls. Only handlers that break
    // out to the check after them change the frames; it is read again there.
    int64_t base = frames.empty() ? 0 : frames.back().baseSlot;
    const Instruction* const code = run.code.data();
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(run.code.size(), INT32_MAX));
    int32_t pc = 0;
    int32_t next = 0;
#ifdef MEROK_FUZZING
    fuzzInstructionsLeft = FUZZ_INSTRUCTION_BUDGET;
#define MEROK_FUZZ_BUDGET() \
    if (--fuzzInstructionsLeft < 0) goto done;
#else
#define MEROK_FUZZ_BUDGET()
#endif
    const Instruction* ip = code;

    // A negative jump target reads as a huge unsigned index and ends the run.
    // Handlers that can neither jump through jumpTarget nor stop the run go
    // on with vmnext or vmjump; the others break to the check after them.
#if MEROK_THREADED
    void* labels[256];
    for (void*& label : labels) label = &&op_NO_EFFECT;
#define MEROK_OPCODE_LABEL(name, number, ...) labels[number] = &&op_##name;
    MEROK_OPCODES(MEROK_OPCODE_LABEL)
#undef MEROK_OPCODE_LABEL
#define MEROK_FUSED_LABEL(name, sequence) labels[fusedCode(Fused::name)] = &&op_##name;
    MEROK_FUSED(MEROK_FUSED_LABEL)
#undef MEROK_FUSED_LABEL
    labels[END_CODE] = &&done;
    // The handler of each instruction's code, and of each opcode run plainly:
    // a dispatch is then one load and one jump.
    std::vector<void*> targets(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) targets[i] = labels[codes[i]];
    void* plainLabels[256];
    for (int32_t opcode = 0; opcode < 256; ++opcode) plainLabels[opcode] = labels[plainCode(static_cast<Op>(opcode))];
#define vmdispatch()                                       \
    do {                                                   \
        MEROK_FUZZ_BUDGET()                                \
        if (static_cast<uint32_t>(pc) >= count) goto done; \
        ip = code + pc;                                    \
        next = pc + 1;                                     \
        goto* targets[static_cast<size_t>(pc)];            \
    } while (0)
// pc lies inside the program or just past it (where the end code stands).
#define vmgo()                                  \
    do {                                        \
        MEROK_FUZZ_BUDGET()                     \
        ip = code + pc;                         \
        next = pc + 1;                          \
        goto* targets[static_cast<size_t>(pc)]; \
    } while (0)
#define vmplain() goto* plainLabels[static_cast<uint8_t>(ip->op)]
#define vmcase(name) case static_cast<int32_t>(name): op_##name:
#define vmfused(name) case fusedCode(Fused::name): op_##name:
#else
    int32_t dispatchCode = 0;
#define vmdispatch() goto dispatch
#define vmgo() goto dispatch
#define vmplain()                             \
    do {                                      \
        dispatchCode = plainCode(ip->op); \
        goto redispatch;                      \
    } while (0)
#define vmcase(name) case static_cast<int32_t>(name):
#define vmfused(name) case fusedCode(Fused::name):
#endif
#define vmnext()   \
    do {           \
        pc = next; \
        vmgo();    \
    } while (0)
// Past the last instruction of a fused sequence: inside the program, or at its end.
#define vmskip(count) \
    do {              \
        pc += (count); \
        vmgo();       \
    } while (0)
#define vmjump(target) \
    do {               \
        pc = (target); \
        vmdispatch();  \
    } while (0)
// A jump the fuse pass found inside the program or just past it (jumpsInside).
#define vmgoto(target) \
    do {               \
        pc = (target); \
        vmgo();        \
    } while (0)
// After a fused statement of length instructions, done: the loop step and
// test at stepAt, or their plain instructions where stepAndTest refuses.
#define vmstepandtest(stepAt, length)                                          \
    do {                                                                       \
        int32_t resume;                                                        \
        if (!stepAndTest(slots, code, (stepAt), base, resume)) vmskip(length); \
        vmgoto(resume);                                                        \
    } while (0)

    for (;;) {
#if !MEROK_THREADED
    dispatch:
        MEROK_FUZZ_BUDGET()
        if (static_cast<uint32_t>(pc) >= count) goto done;
        ip = code + pc;
        next = pc + 1;
        dispatchCode = codes[static_cast<size_t>(pc)];
    redispatch:
        switch (dispatchCode) {
#else
        vmdispatch();
        switch (codes[static_cast<size_t>(pc)]) {
#endif
        vmcase(PUSH_INT) {
            pushInteger(stack, ip->operand);
            if (stack.overflowed()) break;
            vmnext();
        }
        vmcase(PUSH_STRING) push(Value::string(stringValue(ip->operand))); break;
        vmcase(PUSH_FLOAT) {
            Value v;
            v.type = ValueType::Float;
            v.floatValue = floatConstant(ip->operand);
            push(std::move(v));
            break;
        }
        vmcase(PUSH_BOOL) {
            Value v;
            v.type = ValueType::Boolean;
            v.logicValue = ip->operand;
            push(std::move(v));
            break;
        }
        vmcase(PUSH_LONG) push(Value::integer(intConstant(ip->operand))); break;
        vmcase(LOAD) {
            // Fast path: a defined variable read by slot, no name resolution in play.
            if (!ip->byName && !aliases && !stack.full()) {
                if (const Value* slot = slotOf(slots, *ip, base); slot && slot->initialized && !slot->undefined) {
                    stack.push_back(*slot);
                    vmnext();
                }
            }
            opLoad(*ip);
            break;
        }
        vmcase(STORE) {
            // Fast path: a value into an assigned, non-constant slot binds no
            // name and, without aliases, has no followers to update.
            // (A global the compiler left to be found by name is stored by opStore.)
            if (!aliases && !stack.empty() && !stack.back().undefined && !foundByName(*ip)) {
                if (Value* slot = slotOf(slots, *ip, base); slot && slot->initialized && !slot->isConst) {
                    storePayload(*slot, stack.back(), ip->constant);
                    stack.pop_back();
                    vmnext();
                }
            }
            opStore(*ip);
            break;
        }

        vmcase(ADD)
        vmcase(SUB)
        vmcase(MUL)
        vmcase(DIV)
        vmcase(MOD) {
            if (arithmetic::integerFastPath(stack, ip->op)) vmnext();
            executeArithmetic(*this, *ip);
            break;
        }
        vmcase(POW) executeArithmetic(*this, *ip); break;
        vmcase(NEG) opNegate(); break;
        vmcase(EQ)
        vmcase(NE)
        vmcase(LT)
        vmcase(GT)
        vmcase(LE)
        vmcase(GE) opCompare(*ip); break;
        vmcase(AND)
        vmcase(OR)
        vmcase(NOT) opLogic(*ip); break;

        vmcase(JUMP) {
            // Loops go round through a jump back: Ctrl+C is seen there.
            if (platform::interruptPending()) [[unlikely]] {
                stopForInterrupt();
                break;
            }
            vmjump(ip->operand);
        }
        vmcase(BREAK_JUMP)
        vmcase(CONTINUE_JUMP) {
            if (platform::interruptPending()) [[unlikely]] { // `continue` can loop alone
                stopForInterrupt();
                break;
            }
            // A loop around a guarded block can be left or restarted from inside it.
            if (inTry) [[unlikely]] leaveGuardOnJump(ip->operand);
            vmjump(ip->operand);
        }
        vmcase(JUMP_IF_FALSE) {
            int32_t logic = 0;
            if (stack.empty()) {
                logic = toTriState(Value(), ip->line);
            } else {
                const Value& c = stack.back();
                logic = c.type == ValueType::Boolean ? c.logicValue : toTriState(c, ip->line);
                stack.pop_back();
            }
            // Reports here never jump or stop.
            vmjump(logic == 0 ? ip->operand : next);
        }
        vmcase(LOOP_TEST) {
            int64_t step = popIntValue(stack);
            int64_t limit = popIntValue(stack);
            int64_t counter = popIntValue(stack);
            if (step == 0) [[unlikely]] {
                // The counter would never move: the loop is refused and left.
                reporter.runtime(INVALID_OPERATION, ip->line, " Loop step is zero");
                vmjump(ip->operand);
            }
            bool finished = step < 0 ? counter < limit : counter > limit;
            vmjump(finished ? ip->operand : next);
        }
        vmcase(INC_SLOT) {
            if (Value* slot = slotAt(ip->operand)) slot->intValue = wrappingAdd(slot->intValue, 1);
            break;
        }
        vmcase(ADD_TO_SLOT) {
            int64_t amount = popIntValue(stack);
            if (Value* slot = slotAt(resolveSlot(*ip, false))) slot->intValue = wrappingAdd(slot->intValue, amount);
            break;
        }
        vmcase(CASE_INT)
        vmcase(CASE_STRING)
        vmcase(CASE_RANGE) {
            // With no subject the test reads peek()'s default value, Integer 0,
            // after the underflow report: a label 0 (or a range holding 0) matches.
            bool match = false;
            if (stack.empty()) {
                const Value none = peek();
                match = caseMatches(*ip, none);
            } else {
                match = caseMatches(*ip, stack.back());
            }
            push(Value::boolean(match ? 1 : 0));
            break;
        }
        vmcase(POP) {
            if (!stack.empty()) stack.pop_back();
            break;
        }

        vmcase(WRITE) executePrint(*this, *ip); break;
        vmcase(WRITE_VALUES) opWriteValues(); break;
        vmcase(WRITE_LIST) opWriteList(*ip); break;
        vmcase(HINT_WRITE) opHintWrite(*ip); break;
        vmcase(INPUT) opInput(*ip); break;
        vmcase(CLEAR_SCREEN) opClearScreen(); break;
        vmcase(HALT) {
            jumpPending = false;
            stopRequested = true;
            break;
        }

        vmcase(TRY_BEGIN) {
            inTry = true;
            errorPending = false;
            errorCode = 0;
            handlerAddress = ip->operand;
            jumpTarget = ip->operand;
            tryStart = pc;
            tryFrameDepth = frames.size();
            tryContext = contextName;
            break;
        }
        vmcase(TRY_END) {
            inTry = false;
            if (!errorPending) next = ip->operand;
            break;
        }
        vmcase(CATCH_TEST) {
            if (ip->operand == 0) {
                // The catch-all keeps the error pending until its CATCH_END.
                if (!errorPending) next = ip->operand2;
            } else if (errorCode == ip->operand) {
                errorPending = false;
                errorCode = 0;
            } else {
                next = ip->operand2;
            }
            break;
        }
        vmcase(CATCH_END) {
            errorPending = false;
            errorCode = 0;
            next = ip->operand;
            break;
        }

        vmcase(ALIAS) opAlias(*ip); break;
        vmcase(UNALIAS) opUnalias(*ip); break;
        vmcase(BIND_LIST) opBindList(*ip); break;

        vmcase(CALL) {
            // Fast path: a user function whose arguments are all on the stack
            // and whose frame fits; everything else (limits, reports, the
            // fallbacks of an unknown name) is opCall's.
            const CallTarget& target = callSite(ip->operand);
            if (const int32_t frameBase = directFrameBase(*this, target, static_cast<size_t>(target.arity));
                frameBase >= 0) {
                const int32_t* params = target.entry->paramSlots.data();
                Value* argument = stack.end() - target.arity;
                for (int32_t i = 0; i < target.arity; ++i) {
                    Value& slot = slots[static_cast<size_t>(frameBase + params[i])];
                    slot = std::move(argument[i]);
                    slot.markInitialized();
                }
                stack.dropMoved(static_cast<size_t>(target.arity));
                enterDirectFrame(*this, *target.entry, frameBase, next);
                base = frameBase;
                vmjump(target.entry->address);
            }
            opCall(*ip, pc);
            break;
        }
        vmcase(RETURN) {
            // Fast path: the value stays where it is, on top of the stack.
            if (!frames.empty() && !stack.empty()) {
                const int32_t returnAddress = leaveDirectFrame(*this);
                base = frames.empty() ? 0 : frames.back().baseSlot;
                vmjump(returnAddress);
            }
            opReturn(pc);
            break;
        }
        vmcase(RETURN_VOID) opReturnVoid(pc); break;
        vmcase(METHOD_CALL) opMethodCall(*ip, pc); break;
        vmcase(METHOD_CALL_INDEXED) opMethodCallIndexed(*ip, pc); break;
        vmcase(MODIFIER_HOOK) opModifierHook(*ip, pc); break;
        vmcase(POWER_CALL) executePowerCall(stringConstant(ip->operand), ip->line); break;

        vmcase(CHAIN_LEN)
        vmcase(CHAIN_SORT)
        vmcase(CHAIN_MERGE)
        vmcase(CHAIN_UNIQUE)
        vmcase(CHAIN_SUM)
        vmcase(CHAIN_AVG)
        vmcase(CHAIN_MAX)
        vmcase(CHAIN_MIN)
        vmcase(CHAIN_CONTAINS)
        vmcase(CHAIN_INDEX_OF)
        vmcase(CHAIN_REVERSE)
        vmcase(CHAIN_JOIN) runHandler(*ip); break;
        vmcase(CHAIN_DEFINE) opChainDefine(*ip); break;
        vmcase(CHAIN_REASSIGN) opChainReassign(*ip); break;
        vmcase(CHAIN_PRINT) opChainPrint(*ip); break;
        vmcase(DEFINE_NAMED) opDefineNamed(*ip); break;
        vmcase(CHAIN_GET_FIELD) opChainGetField(*ip); break;
        vmcase(CHAIN_GET_INDEX) {
            // Fast path: an element found before in this run replaces its index.
            if (!stack.empty()) {
                Value& index = stack.back();
                if (const int32_t slot = knownElementSlot(ip->operand, index.intValue); slot >= 0) {
                    index = slots[static_cast<size_t>(slot)];
                    vmnext();
                }
            }
            opChainGetIndex(*ip);
            break;
        }
        vmcase(CHAIN_SET_INDEX) {
            // Fast path: a value into an element found before (a new one joins its chain).
            if (stack.size() >= 2) {
                if (const int32_t slot = knownElementSlot(ip->operand, stack.back().intValue); slot >= 0) {
                    storeElement(slots[static_cast<size_t>(slot)], stack.end()[-2]);
                    stack.pop_back();
                    stack.pop_back();
                    vmnext();
                }
            }
            opChainSetIndex(*ip);
            break;
        }
        vmcase(CHAIN_SET_INDEX_FIELD) opChainSetIndexField(*ip); break;
        vmcase(CHAIN_GET_INDEX_FIELD) opChainGetIndexField(*ip); break;
        vmcase(CHAIN_QUERY) opChainQuery(*ip); break;

        vmcase(INSPECT_VAR)
        vmcase(INSPECT_COMMAND)
        vmcase(INSPECT_CHAIN) runHandler(*ip); break;
        vmcase(ADDRESS_OF)
        vmcase(VAL)
        vmcase(FILE_CREATE)
        vmcase(FILE_READ)
        vmcase(FILE_PLUS)
        vmcase(FILE_CLEAR)
        vmcase(FILE_CLOSE)
        vmcase(FILE_EOF)
        vmcase(FILE_FETCH) runHandler(*ip); break;
        vmcase(PARSE_JSON)
        vmcase(TO_JSON)
        vmcase(JSON_PRETTY) runHandler(*ip); break;

        // ---- Fused codes. Each reads the operands of the instructions it
        // stands for where they lie, and goes on after the last of them; when
        // a condition fails it runs its first instruction plainly instead.
        // Each needs room for the values its plain instructions would hold on
        // the stack at once: where they would overflow it, they run plainly.
        // Their slot operands lie inside the slots wherever base is (see
        // fusedSlot), and their sequences inside the program. They take only
        // paths on which the plain instructions report nothing, so a guarded
        // block in play changes nothing for them.
        vmfused(FUSED_INTEGER_LOOP) {
            // FUSED_LOOP_TEST; then, where the body's slots allow it, the
            // whole loop (see IntegerLoop).
            int64_t counter, limit, step;
            if (!stack.hasRoom(3) || !fusedInteger(slots, ip[0], base, counter) ||
                !fusedInteger(slots, ip[1], base, limit) || !fusedInteger(slots, ip[2], base, step) || step == 0)
                vmplain();
            if (step < 0 ? counter < limit : counter > limit) vmgoto(ip[3].operand);
            if (!IntegerLoop::worthStarting(counter, limit, step)) vmskip(4);
#ifdef MEROK_FUZZING
            int64_t* budget = &fuzzInstructionsLeft;
#else
            int64_t* budget = nullptr;
#endif
            const int32_t resume = IntegerLoop::startAndRun(slots, code, codes.data(), pc, base, budget);
            if (resume == IntegerLoop::NOT_STARTED) vmskip(4);
            if (resume < 0) goto done;
            vmgoto(resume);
        }
        vmfused(FUSED_LOOP_TEST) {
            int64_t counter, limit, step;
            // A zero step is reported by the plain LOOP_TEST.
            if (!stack.hasRoom(3) || !fusedInteger(slots, ip[0], base, counter) ||
                !fusedInteger(slots, ip[1], base, limit) || !fusedInteger(slots, ip[2], base, step) || step == 0)
                vmplain();
            const bool finished = step < 0 ? counter < limit : counter > limit;
            if (finished) vmgoto(ip[3].operand);
            vmskip(4);
        }
        vmfused(FUSED_STEP_JUMP) {
            int64_t step;
            // Ctrl+C: the plain instructions stop the run at their jump back.
            if (!stack.hasRoom(1) || platform::interruptPending() || !fusedInteger(slots, ip[0], base, step))
                vmplain();
            Value& counter = fusedSlot(slots, ip[1], base);
            counter.intValue = wrappingAdd(counter.intValue, step);
            vmgoto(ip[2].operand);
        }
        vmfused(FUSED_STEP_TEST) {
            int32_t resume;
            if (!stack.hasRoom(3) || !stepAndTest(slots, code, ip, base, resume)) vmplain();
            vmgoto(resume);
        }
        vmfused(FUSED_ARITH_STORE_STEP) {
            // FUSED_ARITH_STORE, then the step and test that follow it, read
            // after the store (which may have been into one of their slots).
            // arithStore spelled out: the loop below reads op and target, and
            // taken from it they cost the loop an instruction a round.
            int64_t a, b;
            if (!stack.hasRoom(3) || !fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b))
                vmplain();
            const Op op = ip[2].op;
            if (b == 0 && (op == DIV || op == MOD)) vmplain();
            Value& target = fusedSlot(slots, ip[3], base);
            if (!isStorable(target)) vmplain();
            storeInteger(target, arithmetic::integerArithmetic(op, a, b), ip[3].constant);
            const Instruction* stepAt = ip + 4;
            int32_t resume;
            if (!stepAndTest(slots, code, stepAt, base, resume)) vmskip(4);
            if (resume != pc || ip[3].constant) vmgoto(resume);
            // The loop's body is this statement alone. Until the loop ends the
            // flags checked above stay as they are (a round writes only the
            // target, an Integer already, and the counter's number), so each
            // further round reads the numbers only.
            const Instruction* test = code + stepAt[2].operand;
            const Value& step = fusedSlot(slots, stepAt[0], base);
            Value& counter = fusedSlot(slots, stepAt[1], base);
            const Value& limit = fusedSlot(slots, test[1], base);
            // The operands' numbers, a literal's kept here.
            const int64_t literals[2] = {ip[0].operand, ip[1].operand};
            const int64_t* left = ip[0].op == PUSH_INT ? &literals[0] : &fusedSlot(slots, ip[0], base).intValue;
            const int64_t* right = ip[1].op == PUSH_INT ? &literals[1] : &fusedSlot(slots, ip[1], base).intValue;
            const bool divides = op == DIV || op == MOD;
            for (;;) {
                MEROK_FUZZ_BUDGET()
                const int64_t x = *left;
                const int64_t y = *right;
                if (y == 0 && divides) vmplain();
                target.intValue = arithmetic::integerArithmetic(op, x, y);
                if (platform::interruptPending() || step.intValue == 0) vmskip(4);
                counter.intValue = wrappingAdd(counter.intValue, step.intValue);
                if (step.intValue < 0 ? counter.intValue < limit.intValue : counter.intValue > limit.intValue)
                    vmgoto(test[3].operand);
            }
        }
        vmfused(FUSED_ARITH_COMPARE_JUMP) {
            int64_t a, b, c;
            if (!stack.hasRoom(2) || !fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b) ||
                !fusedInteger(slots, ip[3], base, c))
                vmplain();
            const Op op = ip[2].op;
            if (b == 0 && (op == DIV || op == MOD)) vmplain();
            if (!compareIntegers(ip[4].op, arithmetic::integerArithmetic(op, a, b), c)) vmgoto(ip[5].operand);
            vmskip(6);
        }
        vmfused(FUSED_ARITH_STORE_JUMP) {
            // FUSED_ARITH_STORE, then the JUMP after it (the end of an if's
            // branch); Ctrl+C is the plain JUMP's to see.
            if (!stack.hasRoom(2) || !arithStore(slots, ip, base)) vmplain();
            if (platform::interruptPending()) vmskip(4);
            vmgoto(ip[4].operand);
        }
        vmfused(FUSED_ARITH_STORE_JUMP_STEP) {
            // FUSED_ARITH_STORE_JUMP, then the step and test its jump lands on.
            if (!stack.hasRoom(3) || !arithStore(slots, ip, base)) vmplain();
            vmstepandtest(code + ip[4].operand, 4);
        }
        vmfused(FUSED_ARITH_STORE) {
            if (!stack.hasRoom(2) || !arithStore(slots, ip, base)) vmplain();
            vmskip(4);
        }
        vmfused(FUSED_COMPARE_JUMP) {
            int64_t a, b;
            if (!stack.hasRoom(2) || !fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b))
                vmplain();
            if (!compareIntegers(ip[2].op, a, b)) vmgoto(ip[3].operand);
            vmskip(4);
        }
        vmfused(FUSED_ARITH) {
            int64_t a, b;
            if (!stack.hasRoom(2) || !fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b))
                vmplain();
            const Op op = ip[2].op;
            if (b == 0 && (op == DIV || op == MOD)) vmplain();
            pushInteger(stack, arithmetic::integerArithmetic(op, a, b));
            vmskip(3);
        }
        vmfused(FUSED_CONST_COMPARE_JUMP) {
            if (stack.empty() || !stack.hasRoom(1)) vmplain();
            const Value& top = stack.back();
            if (top.type != ValueType::Integer || top.undefined) vmplain();
            const bool holds = compareIntegers(ip[1].op, top.intValue, ip[0].operand);
            stack.pop_back();
            if (!holds) vmgoto(ip[2].operand);
            vmskip(3);
        }
        vmfused(FUSED_TOP_ARITH_STORE) {
            if (stack.size() < 2) vmplain();
            const Value& a = stack.end()[-2];
            const Value& b = stack.end()[-1];
            const Op op = ip[0].op;
            if (!isPlainInteger(a) || !isPlainInteger(b) || (b.intValue == 0 && (op == DIV || op == MOD))) vmplain();
            Value& target = fusedSlot(slots, ip[1], base);
            if (!isStorable(target)) vmplain();
            const int64_t result = arithmetic::integerArithmetic(op, a.intValue, b.intValue);
            stack.pop_back();
            stack.pop_back();
            storeInteger(target, result, ip[1].constant);
            vmskip(2);
        }
        vmfused(FUSED_LOAD_PAIR) {
            if (!stack.hasRoom(2)) vmplain();
            const Value& first = fusedSlot(slots, ip[0], base);
            const Value& second = fusedSlot(slots, ip[1], base);
            if (!first.initialized || first.undefined || !second.initialized || second.undefined) vmplain();
            stack.push_back(first);
            stack.push_back(second);
            vmskip(2);
        }
        vmfused(FUSED_ARITH_ONTO) {
            int64_t b, c;
            if (stack.empty() || !stack.hasRoom(2) || !isPlainInteger(stack.back()) ||
                !fusedInteger(slots, ip[0], base, b) || !fusedInteger(slots, ip[1], base, c))
                vmplain();
            const Op inner = ip[2].op;
            const Op outer = ip[3].op;
            if (c == 0 && (inner == DIV || inner == MOD)) vmplain();
            const int64_t right = arithmetic::integerArithmetic(inner, b, c);
            if (right == 0 && (outer == DIV || outer == MOD)) vmplain();
            // What the plain ADD leaves: a fresh Integer (see integerFastPath).
            Value& top = stack.back();
            top.setPlainInteger(arithmetic::integerArithmetic(outer, top.intValue, right));
            top.floatValue = 0.0;
            top.strValue.clear();
            vmskip(4);
        }
        vmfused(FUSED_ARITH2_STORE_STEP) {
            // FUSED_ARITH2_STORE, then the step and test that follow it.
            if (!stack.hasRoom(3) || !arith2Store(slots, ip, base)) vmplain();
            vmstepandtest(ip + 6, 6);
        }
        vmfused(FUSED_ARITH2_STORE) {
            if (!stack.hasRoom(3) || !arith2Store(slots, ip, base)) vmplain();
            vmskip(6);
        }
        vmfused(FUSED_STORE_STEP) {
            // STORE's fast path, then the step and test after it.
            if (stack.empty() || !stack.hasRoom(2) || stack.back().undefined) vmplain();
            Value& target = fusedSlot(slots, ip[0], base);
            if (!target.initialized || target.isConst) vmplain();
            storePayload(target, stack.back(), ip->constant);
            stack.pop_back();
            vmstepandtest(ip + 1, 1);
        }
        vmfused(FUSED_ARITH_CALL) {
            // b op c as the one argument of a call (fib(n - 1)), put straight
            // into the parameter slot as the plain CALL would move it there.
            int64_t a, b;
            if (!stack.hasRoom(2) || !fusedInteger(slots, ip[0], base, a) || !fusedInteger(slots, ip[1], base, b))
                vmplain();
            const Op op = ip[2].op;
            if (b == 0 && (op == DIV || op == MOD)) vmplain();
            const int64_t argument = arithmetic::integerArithmetic(op, a, b);
            const CallTarget& target = callSite(ip[3].operand);
            const int32_t frameBase = target.arity == 1 ? directFrameBase(*this, target, 0) : -1;
            if (frameBase < 0) {
                pushInteger(stack, argument); // as FUSED_ARITH: the CALL does the rest
                vmskip(3);
            }
            Value& parameter = slots[static_cast<size_t>(frameBase + target.entry->paramSlots[0])];
            parameter.setPlainInteger(argument);
            parameter.floatValue = 0.0;
            parameter.strValue.clear();
            enterDirectFrame(*this, *target.entry, frameBase, pc + 4);
            base = frameBase;
            vmjump(target.entry->address);
        }
        vmfused(FUSED_ELEMENT_UPDATE) {
            if (!stack.hasRoom(3) || !elementUpdate<false>(*this, ip, base)) vmplain();
            vmskip(8);
        }
        vmfused(FUSED_ELEMENT_UPDATE_STEP) {
            // FUSED_ELEMENT_UPDATE, then the step and test after it.
            if (!stack.hasRoom(3) || !elementUpdate<false>(*this, ip, base)) vmplain();
            vmstepandtest(ip + 8, 8);
        }
        vmfused(FUSED_SAME_ELEMENT_UPDATE) {
            if (!stack.hasRoom(3) || !elementUpdate<true>(*this, ip, base)) vmplain();
            vmskip(8);
        }
        vmfused(FUSED_SAME_ELEMENT_UPDATE_STEP) {
            if (!stack.hasRoom(3) || !elementUpdate<true>(*this, ip, base)) vmplain();
            vmstepandtest(ip + 8, 8);
        }
        vmfused(FUSED_ARITH_RETURN) {
            // return b op c: the value pushed, and RETURN's fast path.
            int64_t a, b;
            if (!stack.hasRoom(2) || frames.empty() || !fusedInteger(slots, ip[0], base, a) ||
                !fusedInteger(slots, ip[1], base, b))
                vmplain();
            const Op op = ip[2].op;
            if (b == 0 && (op == DIV || op == MOD)) vmplain();
            pushInteger(stack, arithmetic::integerArithmetic(op, a, b));
            const int32_t returnAddress = leaveDirectFrame(*this);
            base = frames.empty() ? 0 : frames.back().baseSlot;
            vmjump(returnAddress);
        }
        vmfused(FUSED_LOAD_RETURN) {
            // LOAD's fast path and RETURN's.
            const Value& value = fusedSlot(slots, ip[0], base);
            if (!stack.hasRoom(1) || frames.empty() || !value.initialized || value.undefined) vmplain();
            stack.push_back(value);
            const int32_t returnAddress = leaveDirectFrame(*this);
            base = frames.empty() ? 0 : frames.back().baseSlot;
            vmjump(returnAddress);
        }
        vmfused(FUSED_TOP_ARITH_RETURN) {
            // The arithmetic's integer fast path and RETURN's.
            if (frames.empty() || !arithmetic::integerFastPath(stack, ip[0].op)) vmplain();
            const int32_t returnAddress = leaveDirectFrame(*this);
            base = frames.empty() ? 0 : frames.back().baseSlot;
            vmjump(returnAddress);
        }
        vmfused(FUSED_LOAD_PAIR_CALL) {
            // f(a, b): the two values copied straight into the parameter
            // slots, as LOAD and the plain CALL would put them there.
            const Value& first = fusedSlot(slots, ip[0], base);
            const Value& second = fusedSlot(slots, ip[1], base);
            if (!stack.hasRoom(2) || !first.initialized || first.undefined || !second.initialized || second.undefined)
                vmplain();
            const CallTarget& target = callSite(ip[2].operand);
            const int32_t frameBase = target.arity == 2 ? directFrameBase(*this, target, 0) : -1;
            // (Operands at or above the new frame's base could be its parameters,
            // and so could any slot below it if a parameter lay below the base.)
            if (frameBase < 0 || target.lowestBase != 0 || &first >= &slots[static_cast<size_t>(frameBase)] ||
                &second >= &slots[static_cast<size_t>(frameBase)]) {
                stack.push_back(first); // as FUSED_LOAD_PAIR: the CALL does the rest
                stack.push_back(second);
                vmskip(2);
            }
            const int32_t* params = target.entry->paramSlots.data();
            Value& p0 = slots[static_cast<size_t>(frameBase + params[0])];
            p0 = first;
            p0.markInitialized();
            Value& p1 = slots[static_cast<size_t>(frameBase + params[1])];
            p1 = second;
            p1.markInitialized();
            enterDirectFrame(*this, *target.entry, frameBase, pc + 3);
            base = frameBase;
            vmjump(target.entry->address);
        }
        vmfused(FUSED_LOAD_GET_INDEX) {
            const Value& index = fusedSlot(slots, ip[0], base);
            if (!index.initialized || index.undefined || !stack.hasRoom(1)) vmplain();
            const int32_t slot = knownElementSlot(ip[1].operand, index.intValue);
            if (slot < 0) vmplain();
            stack.push_back(slots[static_cast<size_t>(slot)]);
            vmskip(2);
        }
        vmfused(FUSED_LOAD_SET_INDEX) {
            const Value& index = fusedSlot(slots, ip[0], base);
            if (!index.initialized || index.undefined || stack.empty() || !stack.hasRoom(1)) vmplain();
            const int32_t slot = knownElementSlot(ip[1].operand, index.intValue);
            if (slot < 0) vmplain();
            storeElement(slots[static_cast<size_t>(slot)], stack.back());
            stack.pop_back();
            vmskip(2);
        }

        default:
#if MEROK_THREADED
        op_NO_EFFECT:
#endif
            break; // numbers without an opcode do nothing
        }
        if (jumpPending | stopRequested | stack.overflowed()) [[unlikely]] {
            if (stack.overflowed()) stopOperandOverflow();
            if (stopRequested) break;
            jumpPending = false;
            next = jumpTarget;
        }
        base = frames.empty() ? 0 : frames.back().baseSlot;
        pc = next;
#if MEROK_THREADED
        vmdispatch();
#endif
    }
done:
    jumpPending = false;
    stopRequested = false;
    std::cout.flush();
#undef MEROK_FUZZ_BUDGET
#undef vmdispatch
#undef vmplain
#undef vmcase
#undef vmfused
#undef vmnext
#undef vmgo
#undef vmskip
#undef vmjump
#undef vmgoto
#undef vmstepandtest
}
