// The instruction set. Numbers are fixed by the language: the compiler emits
// them as integers and patches placeholders by number. Numbers 14-18, 30, 40,
// 61, 71, 81 and 88 (and anything outside 0-102) have no effect.
#pragma once
#include <cstdint>

// X(name, number): one line per opcode; the comment says what it does.
// Stack notation: "a b -> r" pops b then a (b on top) and pushes r.
#define MEROK_OPCODES(X)                                                                         \
    X(PUSH_INT, 0)              /* -> Integer operand                                         */ \
    X(PUSH_STRING, 1)           /* -> String stringConstants[operand]                         */ \
    X(PUSH_FLOAT, 2)            /* -> Float floatConstants[operand], not initialised          */ \
    X(PUSH_BOOL, 3)             /* -> Boolean operand (0 FALSE, 1 TRUE, 2 MAYBE), not initialised */ \
    X(PUSH_LONG, 4)             /* -> Integer intConstants[operand]                           */ \
    X(LOAD, 5)                  /* -> slot operand (local: frame-relative; 9999: by name text) */ \
    X(STORE, 6)                 /* v -> ; into slot operand (flag: declare constant)          */ \
    X(ADD, 7)                   /* a b -> a + b, concatenation with a String                  */ \
    X(SUB, 8)                   /* a b -> a - b                                               */ \
    X(MUL, 9)                   /* a b -> a * b                                               */ \
    X(DIV, 10)                  /* a b -> a / b; zero divisor gives "INFINITE"                */ \
    X(MOD, 11)                  /* a b -> a % b; zero divisor gives "INFINITE"                */ \
    X(NEG, 12)                  /* a -> -a (Float sign, else intValue negated)                */ \
    X(POW, 13)                  /* a b -> a ^ b                                               */ \
    X(EQ, 19)                   /* a b -> Boolean a == b                                      */ \
    X(NE, 20)                   /* a b -> Boolean a != b                                      */ \
    X(LT, 21)                   /* a b -> Boolean a < b                                       */ \
    X(GT, 22)                   /* a b -> Boolean a > b                                       */ \
    X(LE, 23)                   /* a b -> Boolean a <= b                                      */ \
    X(GE, 24)                   /* a b -> Boolean a >= b                                      */ \
    X(AND, 25)                  /* a b -> TRUE when both read TRUE                            */ \
    X(OR, 26)                   /* a b -> TRUE when either reads TRUE                         */ \
    X(NOT, 27)                  /* a -> FALSE when a reads TRUE, else TRUE                    */ \
    X(JUMP, 28)                 /* continue at operand                                        */ \
    X(JUMP_IF_FALSE, 29)        /* c -> ; continue at operand when c reads FALSE              */ \
    X(LOOP_TEST, 31)            /* counter limit step -> ; to operand when finished or step 0 */ \
    X(INC_SLOT, 32)             /* slots[operand].intValue += 1                               */ \
    X(ADD_TO_SLOT, 33)          /* v -> ; slot operand (local) intValue += v.intValue         */ \
    X(INSPECT_VAR, 34)          /* variable inspector of slot operand                         */ \
    X(INSPECT_COMMAND, 35)      /* power or command inspector of stringConstants[operand]     */ \
    X(WRITE, 36)                /* operand values -> ; the write statement                    */ \
    X(HALT, 37)                 /* end the run                                                */ \
    X(INPUT, 38)                /* -> line read from standard input, prompt stringConstants[operand] */ \
    X(CLEAR_SCREEN, 39)         /* clear the console                                          */ \
    X(CALL, 41)                 /* args -> ; call the user function named by call text operand */ \
    X(RETURN, 42)               /* v -> v ; leave the current call                            */ \
    X(RETURN_VOID, 43)          /* leave the current call without a value; ends query blocks  */ \
    X(BREAK_JUMP, 44)           /* as JUMP; emitted with -1 and patched by the loop           */ \
    X(CONTINUE_JUMP, 45)        /* as JUMP; emitted with -1 and patched by the loop           */ \
    X(HINT_WRITE, 46)           /* hint for a bare variable name text (stack unchanged)       */ \
    X(CHAIN_LEN, 47)            /* -> len of chain operand                                    */ \
    X(CHAIN_SORT, 48)           /* sort chain operand                                         */ \
    X(CHAIN_MERGE, 49)          /* merge "first|second"                                       */ \
    X(CHAIN_UNIQUE, 50)         /* drop duplicates of chain operand                           */ \
    X(CHAIN_SUM, 51)            /* -> sum of chain operand                                    */ \
    X(CHAIN_AVG, 52)            /* -> average of chain operand                                */ \
    X(CHAIN_MAX, 53)            /* -> largest element of chain operand                        */ \
    X(CHAIN_MIN, 54)            /* -> smallest element of chain operand                       */ \
    X(CHAIN_CONTAINS, 55)       /* v -> Boolean chain operand contains v                      */ \
    X(CHAIN_INDEX_OF, 56)       /* v -> position of v in chain operand, or -1                 */ \
    X(CHAIN_REVERSE, 57)        /* reverse chain operand                                      */ \
    X(CHAIN_JOIN, 58)           /* sep -> String of the elements of chain operand joined      */ \
    X(POWER_CALL, 59)           /* call the power function named stringConstants[operand]     */ \
    X(CHAIN_DEFINE, 60)         /* values n -> ; create or extend chain "name|keys"           */ \
    X(CHAIN_PRINT, 62)          /* print chain operand                                        */ \
    X(DEFINE_NAMED, 63)         /* v -> ; store into the slot bound to name operand           */ \
    X(CHAIN_GET_FIELD, 64)      /* -> slot bound to field key operand                         */ \
    X(CHAIN_GET_INDEX, 65)      /* i -> element i of prefix operand                           */ \
    X(CHAIN_SET_INDEX, 66)      /* v i -> ; element i of prefix operand = v                   */ \
    X(CHAIN_SET_INDEX_FIELD, 67)/* v i -> ; "prefix|field" of element i = v                   */ \
    X(CHAIN_GET_INDEX_FIELD, 68)/* i -> "prefix|field" of element i                           */ \
    X(CHAIN_REASSIGN, 69)       /* values n -> ; append to the chain named from character 6   */ \
    X(INSPECT_CHAIN, 70)        /* chain inspector of chain operand                           */ \
    X(METHOD_CALL, 72)          /* args -> ; call "object:method"                             */ \
    X(METHOD_CALL_INDEXED, 73)  /* args i -> ; call "prefix|method" on element i              */ \
    X(WRITE_VALUES, 74)         /* values n -> ; print space-separated                        */ \
    X(ADDRESS_OF, 75)           /* -> Pointer to slot operand; flag: v -> ; store through it  */ \
    X(VAL, 76)                  /* v -> value v points to                                     */ \
    X(FILE_CREATE, 77)          /* path -> File handle                                        */ \
    X(FILE_READ, 78)            /* h mode -> text read                                        */ \
    X(FILE_PLUS, 79)            /* h content mode -> ; append or write                        */ \
    X(FILE_CLEAR, 80)           /* h [line] -> ; clear the file or one line                   */ \
    X(FILE_CLOSE, 82)           /* h -> ; save and close                                      */ \
    X(FILE_EOF, 83)             /* h -> Boolean end of file                                   */ \
    X(FILE_FETCH, 84)           /* h b c text -> search result                                */ \
    X(CASE_INT, 85)             /* s -> s Boolean(s is Integer operand); flag: intConstants   */ \
    X(CASE_STRING, 86)          /* s -> s Boolean(s is String stringConstants[operand])       */ \
    X(CASE_RANGE, 87)           /* s -> s Boolean(low <= s <= high); flag: in intConstants    */ \
    X(POP, 89)                  /* v -> ;                                                     */ \
    X(WRITE_LIST, 90)           /* operand values -> ; print without separator                */ \
    X(PARSE_JSON, 91)           /* name text -> ; build a chain from JSON                     */ \
    X(TO_JSON, 92)              /* -> JSON text of chain operand                              */ \
    X(CHAIN_QUERY, 93)          /* -> results n ; value block operand2, filter block operand3 */ \
    X(TRY_BEGIN, 94)            /* enter a guarded block; handlers at operand                 */ \
    X(TRY_END, 95)              /* leave it; continue at operand when no error occurred       */ \
    X(CATCH_TEST, 96)           /* handler for error operand (0 any); next handler operand2   */ \
    X(CATCH_END, 97)            /* clear the pending error; continue at operand               */ \
    X(UNALIAS, 98)              /* give name operand its own slot again                       */ \
    X(ALIAS, 99)                /* name operand resolves to the slot of name operand+1        */ \
    X(MODIFIER_HOOK, 100)       /* run the before or after part of "modifier_part"            */ \
    X(BIND_LIST, 101)           /* names operand+1 follow name operand                        */ \
    X(JSON_PRETTY, 102)         /* text -> the JSON text laid out with indentation            */

enum class Op : int32_t {
#define MEROK_OPCODE_ENUM(name, number) name = number,
    MEROK_OPCODES(MEROK_OPCODE_ENUM)
#undef MEROK_OPCODE_ENUM
};

constexpr int32_t OPCODE_LIMIT = 103; // opcode numbers are 0 to 102

// Name of an opcode ("PUSH_INT", ...); nullptr for a number without an opcode.
const char* opcodeName(int32_t opcode);
