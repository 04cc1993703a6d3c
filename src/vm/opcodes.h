// The instruction set. Numbers are fixed by the language: the compiler emits
// them as integers and patches placeholders by number. Numbers 14-18, 30, 40,
// 61, 71, 81 and 88 (and anything outside 0-102) have no effect.
#pragma once
#include <array>
#include <cstdint>

// What an operand field of an instruction holds. The relocation of jump
// targets and the instruction printer of the tests are derived from these.
enum class OperandKind : uint8_t {
    None,            // unused
    Int,             // an immediate number (a value, a count, an error code, a part)
    Slot,            // a variable slot (frame-relative with the local flag)
    Address,         // an instruction address
    OptionalAddress, // an instruction address, or negative for none
    String,          // stringConstants[operand]
    Float,           // floatConstants[operand]
    Long,            // intConstants[operand]
    Name,            // names[operand], negative for none
    Pair,            // pairs[operand]: two names
    List,            // lists[operand]: a name and a list of names
    Call,            // calls[operand]: a call site
};

// X(name, number, operand, operand2, operand3): one line per opcode, with the
// kinds of its three operand fields; the comment says what it does.
// Stack notation: "a b -> r" pops b then a (b on top) and pushes r.
#define MEROK_OPCODES(X) \
    X(PUSH_INT, 0, Int, None, None)                           /* -> Integer operand */ \
    X(PUSH_STRING, 1, String, None, None)                     /* -> String stringConstants[operand] */ \
    X(PUSH_FLOAT, 2, Float, None, None)                       /* -> Float floatConstants[operand], not initialised */ \
    X(PUSH_BOOL, 3, Int, None, None)                          /* -> Boolean operand (0 FALSE, 1 TRUE, 2 MAYBE), not initialised */ \
    X(PUSH_LONG, 4, Long, None, None)                         /* -> Integer intConstants[operand] */ \
    X(LOAD, 5, Slot, Name, None)                              /* -> slot operand (local: frame-relative; byName: by names[operand2]) */ \
    X(STORE, 6, Slot, Name, None)                             /* v -> ; into slot operand (byName: found by names[operand2]), bound to names[operand2]; constant flag */ \
    X(ADD, 7, None, None, None)                               /* a b -> a + b, concatenation with a String */ \
    X(SUB, 8, None, None, None)                               /* a b -> a - b */ \
    X(MUL, 9, None, None, None)                               /* a b -> a * b */ \
    X(DIV, 10, None, None, None)                              /* a b -> a / b; zero divisor gives "INFINITE" */ \
    X(MOD, 11, None, None, None)                              /* a b -> a % b; zero divisor gives "INFINITE" */ \
    X(NEG, 12, None, None, None)                              /* a -> -a (Float sign, else intValue negated) */ \
    X(POW, 13, None, None, None)                              /* a b -> a ^ b */ \
    X(EQ, 19, None, None, None)                               /* a b -> Boolean a == b */ \
    X(NE, 20, None, None, None)                               /* a b -> Boolean a != b */ \
    X(LT, 21, None, None, None)                               /* a b -> Boolean a < b */ \
    X(GT, 22, None, None, None)                               /* a b -> Boolean a > b */ \
    X(LE, 23, None, None, None)                               /* a b -> Boolean a <= b */ \
    X(GE, 24, None, None, None)                               /* a b -> Boolean a >= b */ \
    X(AND, 25, None, None, None)                              /* a b -> TRUE when both read TRUE */ \
    X(OR, 26, None, None, None)                               /* a b -> TRUE when either reads TRUE */ \
    X(NOT, 27, None, None, None)                              /* a -> FALSE when a reads TRUE, else TRUE */ \
    X(JUMP, 28, Address, None, None)                          /* continue at operand */ \
    X(JUMP_IF_FALSE, 29, Address, None, None)                 /* c -> ; continue at operand when c reads FALSE */ \
    X(LOOP_TEST, 31, Address, None, None)                   /* counter limit step -> ; to operand when finished or step 0 */ \
    X(INC_SLOT, 32, Slot, None, None)                         /* slots[operand].intValue += 1 */ \
    X(ADD_TO_SLOT, 33, Slot, None, None)                      /* v -> ; slot operand (local) intValue += v.intValue */ \
    X(INSPECT_VAR, 34, Slot, Name, None)                    /* variable inspector of slot operand (byName: by names[operand2]) */ \
    X(INSPECT_COMMAND, 35, String, None, None)                /* power or command inspector of stringConstants[operand] */ \
    X(WRITE, 36, Int, None, None)                             /* operand values -> ; the write statement */ \
    X(HALT, 37, None, None, None)                             /* end the run */ \
    X(INPUT, 38, String, None, None)                          /* -> line read from standard input, prompt stringConstants[operand] */ \
    X(CLEAR_SCREEN, 39, None, None, None)                     /* clear the console */ \
    X(CALL, 41, Call, None, None)                             /* args -> ; call the user function of calls[operand] */ \
    X(RETURN, 42, None, None, None)                           /* v -> v ; leave the current call */ \
    X(RETURN_VOID, 43, None, None, None)                      /* leave the current call without a value; ends query blocks */ \
    X(BREAK_JUMP, 44, Address, None, None)                    /* as JUMP; emitted with -1 and patched by the loop */ \
    X(CONTINUE_JUMP, 45, Address, None, None)                 /* as JUMP; emitted with -1 and patched by the loop */ \
    X(HINT_WRITE, 46, Name, None, None)                       /* hint for the bare variable names[operand] (stack unchanged) */ \
    X(CHAIN_LEN, 47, String, None, None)                      /* -> len of chain operand */ \
    X(CHAIN_SORT, 48, String, None, None)                     /* sort chain operand */ \
    X(CHAIN_MERGE, 49, Pair, None, None)                      /* merge chain pairs[operand].second into pairs[operand].first */ \
    X(CHAIN_UNIQUE, 50, String, None, None)                   /* drop duplicates of chain operand */ \
    X(CHAIN_SUM, 51, String, None, None)                      /* -> sum of chain operand */ \
    X(CHAIN_AVG, 52, String, None, None)                      /* -> average of chain operand */ \
    X(CHAIN_MAX, 53, String, None, None)                      /* -> largest element of chain operand */ \
    X(CHAIN_MIN, 54, String, None, None)                      /* -> smallest element of chain operand */ \
    X(CHAIN_CONTAINS, 55, String, None, None)                 /* v -> Boolean chain operand contains v */ \
    X(CHAIN_INDEX_OF, 56, String, None, None)                 /* v -> position of v in chain operand, or -1 */ \
    X(CHAIN_REVERSE, 57, String, None, None)                  /* reverse chain operand */ \
    X(CHAIN_JOIN, 58, String, None, None)                     /* sep -> String of the elements of chain operand joined */ \
    X(POWER_CALL, 59, String, None, None)                     /* call the power function named stringConstants[operand] */ \
    X(CHAIN_DEFINE, 60, List, None, None)                     /* values n -> ; create or extend lists[operand] (name, keys) */ \
    X(CHAIN_PRINT, 62, String, None, None)                    /* print chain stringConstants[operand] */ \
    X(DEFINE_NAMED, 63, String, None, None)                   /* v -> ; store into the slot bound to name operand */ \
    X(CHAIN_GET_FIELD, 64, String, None, None)                /* -> slot bound to field key operand */ \
    X(CHAIN_GET_INDEX, 65, String, None, None)                /* i -> element i of prefix operand */ \
    X(CHAIN_SET_INDEX, 66, String, None, None)                /* v i -> ; element i of prefix operand = v */ \
    X(CHAIN_SET_INDEX_FIELD, 67, Pair, None, None)            /* v i -> ; field pairs[operand].second of element i of .first = v */ \
    X(CHAIN_GET_INDEX_FIELD, 68, Pair, None, None)            /* i -> field pairs[operand].second of element i of .first */ \
    X(CHAIN_REASSIGN, 69, String, None, None)                 /* values n -> ; append to chain stringConstants[operand] */ \
    X(INSPECT_CHAIN, 70, String, None, None)                  /* chain inspector of chain operand */ \
    X(METHOD_CALL, 72, Pair, None, None)                      /* args -> ; call method pairs[operand].second of object .first */ \
    X(METHOD_CALL_INDEXED, 73, Pair, None, None)              /* args i -> ; call method pairs[operand].second on element i of .first */ \
    X(WRITE_VALUES, 74, None, None, None)                     /* values n -> ; print space-separated */ \
    X(ADDRESS_OF, 75, Slot, Name, None)                     /* -> Pointer to slot operand (byName: by names[operand2]); storeThrough flag: v -> ; store through it */ \
    X(VAL, 76, None, None, None)                              /* v -> value v points to */ \
    X(FILE_CREATE, 77, None, None, None)                      /* path -> File handle */ \
    X(FILE_READ, 78, None, None, None)                        /* h mode -> text read */ \
    X(FILE_PLUS, 79, None, None, None)                        /* h content mode -> ; append or write */ \
    X(FILE_CLEAR, 80, Int, None, None)                        /* h [line] -> ; clear the file or one line */ \
    X(FILE_CLOSE, 82, None, None, None)                       /* h -> ; save and close */ \
    X(FILE_EOF, 83, None, None, None)                         /* h -> Boolean end of file */ \
    X(FILE_FETCH, 84, None, None, None)                       /* h b c text -> search result */ \
    X(CASE_INT, 85, Int, None, None)                        /* s -> s Boolean(s is Integer operand); wide flag: intConstants */ \
    X(CASE_STRING, 86, String, None, None)                    /* s -> s Boolean(s is String stringConstants[operand]) */ \
    X(CASE_RANGE, 87, Int, Int, None)                       /* s -> s Boolean(low <= s <= high); wide flag: in intConstants */ \
    X(POP, 89, None, None, None)                              /* v -> ; */ \
    X(WRITE_LIST, 90, Int, None, None)                        /* operand values -> ; print without separator */ \
    X(PARSE_JSON, 91, None, None, None)                       /* name text -> ; build a chain from JSON */ \
    X(TO_JSON, 92, String, None, None)                        /* -> JSON text of chain operand */ \
    X(CHAIN_QUERY, 93, Pair, Address, OptionalAddress)        /* -> results n ; chain and element pairs[operand], value block operand2, filter block operand3 */ \
    X(TRY_BEGIN, 94, Address, None, None)                     /* enter a guarded block; handlers at operand */ \
    X(TRY_END, 95, Address, None, None)                       /* leave it; continue at operand when no error occurred */ \
    X(CATCH_TEST, 96, Int, Address, None)                     /* handler for error operand (0 any); next handler operand2 */ \
    X(CATCH_END, 97, Address, None, None)                     /* clear the pending error; continue at operand */ \
    X(UNALIAS, 98, String, None, None)                        /* give name stringConstants[operand] its own slot again */ \
    X(ALIAS, 99, Pair, None, None)                            /* name pairs[operand].first resolves to the slot of .second */ \
    X(MODIFIER_HOOK, 100, String, Int, None)                  /* run part operand2 (0 before, 1 after) of modifier stringConstants[operand] */ \
    X(BIND_LIST, 101, List, None, None)                       /* names lists[operand].keys follow lists[operand].name */ \
    X(JSON_PRETTY, 102, None, None, None)                     /* text -> the JSON text laid out with indentation */

enum class Op : uint8_t {
#define MEROK_OPCODE_ENUM(name, number, ...) name = number,
    MEROK_OPCODES(MEROK_OPCODE_ENUM)
#undef MEROK_OPCODE_ENUM
};

// Name of an opcode ("PUSH_INT", ...); nullptr for a number without an opcode.
const char* opcodeName(int32_t opcode);

// The kinds of an opcode's operand fields (all None for a number without an opcode).
struct OperandKinds {
    OperandKind operand = OperandKind::None;
    OperandKind operand2 = OperandKind::None;
    OperandKind operand3 = OperandKind::None;
};
namespace opcode_detail {
constexpr std::array<OperandKinds, 256> kindTable() {
    using enum OperandKind;
    std::array<OperandKinds, 256> table{};
#define MEROK_OPCODE_KINDS(name, number, kind, kind2, kind3) table[number] = OperandKinds{kind, kind2, kind3};
    MEROK_OPCODES(MEROK_OPCODE_KINDS)
#undef MEROK_OPCODE_KINDS
    return table;
}
inline constexpr std::array<OperandKinds, 256> KINDS = kindTable();
} // namespace opcode_detail

constexpr OperandKinds operandKinds(Op op) { return opcode_detail::KINDS[static_cast<uint8_t>(op)]; }
