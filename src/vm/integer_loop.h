// The body of a FUSED_INTEGER_LOOP, read once when the loop starts and then
// run round after round, with its step and test, without the checks that each
// fused code makes on its own.
//
// What makes that exact: when the body starts, every slot it reads holds a
// defined Integer and every slot it stores into an assigned, non-constant
// Integer. A round writes only the numbers of those slots and of the counter
// (an Integer stored into an Integer leaves its flags as they were), so the
// next round finds the same. What can still change from round to round is a
// divisor: at a zero one the statement, nothing of it done, goes back to the
// machine's ordinary codes, which fall back to the plain instructions.
#pragma once
#include <array>
#include <cstdint>

#include "vm/fuse.h"
#include "vm/instruction.h"
#include "vm/slot_block.h"
#include "vm/value.h"

// The slot of a fused code's slot operand. The fuse pass takes only operands
// that lie inside the slots wherever a frame begins (fusableSlot), so there is
// nothing to check here.
inline Value& fusedSlot(std::array<Value, SLOT_COUNT>& slots, const Instruction& in, int64_t base) {
    return slots[static_cast<size_t>(in.operand + (in.local ? base : 0))];
}

class IntegerLoop {
public:
    IntegerLoop() = default;
    IntegerLoop(const IntegerLoop&) = delete; // its statements point at each other
    IntegerLoop& operator=(const IntegerLoop&) = delete;

    // Reads the loop whose test is at test (in a frame beginning at base),
    // whose counter, limit and step hold defined Integers. False when a slot
    // its body reads or stores into is not as above. budget (counted down
    // once a round) may be nullptr.
    bool start(std::array<Value, SLOT_COUNT>& slots, const Instruction* code, const uint8_t* codes, int32_t test,
               int64_t base, int64_t* budget);

    // Runs rounds until the loop ends or something must run on the ordinary
    // path: the address where the machine goes on (the loop's exit, a
    // statement, or the step, whose plain instructions see Ctrl+C and a zero
    // step), or -1 when the budget ran out first.
    int32_t run() const {
        for (const Statement* s = statements;;) {
            const Statement* next = s->runner(*s);
            if (!next) return s->address;
            s = next;
        }
    }

    // Reading a body costs about what a few rounds on the ordinary codes do:
    // a loop with eight rounds or fewer left (by its counter, limit and step
    // now) runs there instead. counter has not passed limit; step is not zero.
    static constexpr int ROUNDS_SHIFT = 3;
    static bool worthStarting(int64_t counter, int64_t limit, int64_t step) {
        const auto c = static_cast<uint64_t>(counter);
        const auto l = static_cast<uint64_t>(limit);
        const uint64_t span = step > 0 ? l - c : c - l;
        const uint64_t by = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
        return (span >> ROUNDS_SHIFT) >= by; // span / by, the rounds after this one, at least 8
    }

    // start and run on a loop of its own: where the machine goes on, -1
    // when the budget ran out, or NOT_STARTED when start refused.
    static int32_t startAndRun(std::array<Value, SLOT_COUNT>& slots, const Instruction* code, const uint8_t* codes,
                               int32_t test, int64_t base, int64_t* budget);
    static constexpr int32_t NOT_STARTED = -2;

    struct Statement;
    // Runs one statement: the one that comes next, or nullptr when this one
    // must run on the ordinary path from its address.
    using Runner = const Statement* (*)(const Statement&);

    // One statement of the body, or the step and test after it, or where the
    // loop leaves. Its operands point at the numbers of slots, or at the
    // loop's constants for integer literals.
    struct Statement {
        Runner runner;
        int32_t address; // its first instruction
        uint8_t holds;   // a test: bit 0, 1 or 2 set for the orders (less, equal, greater) it holds for
        const Statement* next; // the one after it (a store ending with a jump: where it jumps)
        const Statement* jump; // a test: where its jump goes; the step: the exit
        const int64_t* a;      // the step: the step
        const int64_t* b;      // the step: the limit
        const int64_t* c;
        int64_t* target; // the step: the counter
        int64_t* budget; // the step
    };

private:
    // The operand in, a LOAD by slot or a PUSH_INT: false for a slot that does
    // not hold a defined Integer.
    bool operand(std::array<Value, SLOT_COUNT>& slots, const Instruction& in, int64_t base, const int64_t*& out);
    bool readStatement(std::array<Value, SLOT_COUNT>& slots, const Instruction* in, uint8_t code, int64_t base,
                       Statement& s);

    // The body's statements, then the step, the exit, and the stop when the
    // budget runs out. Filled by start, as far as it goes.
    Statement statements[INTEGER_LOOP_STATEMENTS + 3];
    int64_t constants[3 * INTEGER_LOOP_STATEMENTS];
    int32_t constantCount = 0;
};
