// Fused instructions: the short sequences that dominate real code (a counting
// loop's test and step, `a = b op c`, a comparison and its conditional jump,
// the loads of two operands) run as one dispatch.
//
// The pass leaves the program alone. It gives every instruction a dispatch
// code: its own opcode, or, on the first instruction of a sequence it
// recognises, a fused code that stands for the whole sequence. The other
// instructions keep their own codes, so every address, jump target and line
// stays as it was, and a jump into the middle of a sequence runs the plain
// instructions from there. A fused code is taken only where its conditions
// hold (no aliases in play, no guarded block active, every slot it reads
// initialised and holding an Integer, no zero divisor); otherwise the machine
// runs the first instruction plainly and goes on with the rest as usual.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/instruction.h"

// X(name, sequence): one line per fused code. "x" is a LOAD by slot or a PUSH_INT.
#define MEROK_FUSED(X)                                                                      \
    X(FUSED_INTEGER_LOOP, "LOAD LOAD LOAD LOOP_TEST before a body of integer statements: the whole loop") \
    X(FUSED_LOOP_TEST, "LOAD LOAD LOAD LOOP_TEST: a counting loop's test")                 \
    X(FUSED_ARITH_STORE_STEP, "x x ADD|... STORE, then a FUSED_STEP_TEST: a loop body's last a = b op c") \
    X(FUSED_ARITH_STORE_JUMP, "x x ADD|... STORE JUMP: an if's branch ending with a = b op c") \
    X(FUSED_ARITH_STORE_JUMP_STEP, "x x ADD|... STORE JUMP to a FUSED_STEP_TEST: an if's branch ending a loop body") \
    X(FUSED_ARITH_COMPARE_JUMP, "x x ADD|... x EQ|... JUMP_IF_FALSE: if i % 3 == 0")        \
    X(FUSED_STEP_JUMP, "LOAD ADD_TO_SLOT JUMP: a counting loop's step and jump back")      \
    X(FUSED_STEP_TEST, "LOAD ADD_TO_SLOT JUMP to its loop's FUSED_LOOP_TEST: step and test") \
    X(FUSED_ARITH_STORE, "x x ADD|SUB|MUL|DIV|MOD STORE: a = b op c, a += k")              \
    X(FUSED_COMPARE_JUMP, "x x EQ|NE|LT|GT|LE|GE JUMP_IF_FALSE: the test of an if or loop") \
    X(FUSED_ARITH, "x x ADD|SUB|MUL|DIV|MOD: b op c as an operand")                        \
    X(FUSED_CONST_COMPARE_JUMP, "PUSH_INT EQ|...|GE JUMP_IF_FALSE: a value tested against a constant") \
    X(FUSED_TOP_ARITH_STORE, "ADD|SUB|MUL|DIV|MOD STORE: a = (what is on the stack) op (it)") \
    X(FUSED_LOAD_PAIR, "LOAD LOAD: two operands")                                          \
    X(FUSED_ARITH_ONTO, "x x ADD|... ADD|...: (what is on the stack) op (b op c)")          \
    X(FUSED_ARITH2_STORE, "x x x ADD|... ADD|... STORE: a = t op (b op c), a += i % 5")    \
    X(FUSED_ARITH2_STORE_STEP, "x x x ADD|... ADD|... STORE, then a FUSED_STEP_TEST")     \
    X(FUSED_STORE_STEP, "STORE, then a FUSED_STEP_TEST: a loop body's last statement storing a call's result") \
    X(FUSED_ARITH_CALL, "x x ADD|... CALL: f(n - 1), the call's one argument")             \
    X(FUSED_ARITH_RETURN, "x x ADD|... RETURN: return a + b")                              \
    X(FUSED_LOAD_RETURN, "LOAD RETURN: return n")                                           \
    X(FUSED_TOP_ARITH_RETURN, "ADD|SUB|MUL|DIV|MOD RETURN: return f(a) + f(b)")              \
    X(FUSED_LOAD_PAIR_CALL, "LOAD LOAD CALL: f(a, b)")                                     \
    X(FUSED_ELEMENT_UPDATE, "LOAD CHAIN_GET_INDEX x x ADD|... ADD|... LOAD CHAIN_SET_INDEX: c[i] = c[i] + r % 7") \
    X(FUSED_ELEMENT_UPDATE_STEP, "the FUSED_ELEMENT_UPDATE sequence, then a FUSED_STEP_TEST")  \
    X(FUSED_SAME_ELEMENT_UPDATE, "FUSED_ELEMENT_UPDATE on one chain: the element found once") \
    X(FUSED_SAME_ELEMENT_UPDATE_STEP, "FUSED_SAME_ELEMENT_UPDATE, then a FUSED_STEP_TEST")   \
    X(FUSED_LOAD_GET_INDEX, "LOAD CHAIN_GET_INDEX: c[i]")                                  \
    X(FUSED_LOAD_SET_INDEX, "LOAD CHAIN_SET_INDEX: c[i] = (what is on the stack)")

// Dispatch codes: 0 to 102 are the opcodes, FUSED_BASE and up the fused codes.
constexpr int32_t FUSED_BASE = 103;
enum class Fused : uint8_t {
#define MEROK_FUSED_ENUM(name, sequence) name,
    MEROK_FUSED(MEROK_FUSED_ENUM)
#undef MEROK_FUSED_ENUM
};
constexpr int32_t FUSED_COUNT = 0
#define MEROK_FUSED_COUNT(name, sequence) +1
    MEROK_FUSED(MEROK_FUSED_COUNT)
#undef MEROK_FUSED_COUNT
    ;
// What an instruction dispatches to when it is not fused: its opcode, or, for
// a number without an opcode, one that does nothing.
constexpr int32_t NO_EFFECT_CODE = 14;
// The code after the last instruction: the run ends there.
constexpr uint8_t END_CODE = 255;
// Frame-relative slot operands below this, and global ones inside the slots,
// are the only ones fused: with any frame base they lie inside the slots.
constexpr int32_t FUSED_LOCAL_LIMIT = 64;

// The most statements the body of a FUSED_INTEGER_LOOP holds.
constexpr int32_t INTEGER_LOOP_STATEMENTS = 16;

constexpr uint8_t fusedCode(Fused f) { return static_cast<uint8_t>(FUSED_BASE + static_cast<int32_t>(f)); }
uint8_t plainCode(Op op);

// One dispatch code per instruction of program, and END_CODE after them; only
// plain ones when fuse is false. strings are the program's string constants.
std::vector<uint8_t> fuseProgram(const std::vector<Instruction>& program, const std::vector<std::string>& strings,
                                 bool fuse = true);

// A loop body's integer statements are the fused codes that store b op c or
// t op (b op c) into a slot, or test b op c or b against a value and jump:
// how many instructions code covers as one, or 0 for any other code. (A code
// that goes on with the loop's step covers only its statement here.)
int32_t integerStatementLength(uint8_t code);
// Where a statement of that code jumps, relative to its first instruction
// (its JUMP or JUMP_IF_FALSE), or -1 for one that only goes on.
int32_t integerStatementJump(uint8_t code);

// The name of a fused code ("FUSED_LOOP_TEST"); nullptr for a plain one.
const char* fusedName(uint8_t code);
