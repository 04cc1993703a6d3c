// Token record and the token kinds. The numbers are fixed by the language:
// the parser keeps sets of kinds and compares kinds by number.
#pragma once
#include <cstdint>
#include <string_view>

// X(name, number): the one list of token kinds.
#define MEROK_TOKEN_TYPES(X) \
    X(IDENTIFIER, 0)         \
    X(INTEGER, 1)            \
    X(FLOAT, 2)              \
    X(BOOLEAN, 3)            \
    X(STRING, 4)             \
    X(ASSIGN, 5)             \
    X(PLUS, 6)               \
    X(MINUS, 7)              \
    X(STAR, 8)               \
    X(SLASH, 9)              \
    X(PERCENT, 10)           \
    X(LPAREN, 11)            \
    X(RPAREN, 12)            \
    X(RESERVED_13, 13)       \
    X(RESERVED_14, 14)       \
    X(RESERVED_15, 15)       \
    X(RESERVED_16, 16)       \
    X(RESERVED_17, 17)       \
    X(EQUAL_EQUAL, 18)       \
    X(NOT_EQUAL, 19)         \
    X(LESS, 20)              \
    X(GREATER, 21)           \
    X(LESS_EQUAL, 22)        \
    X(GREATER_EQUAL, 23)     \
    X(AND, 24)               \
    X(OR, 25)                \
    X(NOT, 26)               \
    X(CARET, 27)             \
    X(WRITE, 28)             \
    X(IF, 29)                \
    X(ELSE, 30)              \
    X(SEMICOLON, 31)         \
    X(CLEAR, 32)             \
    X(WRITES, 33)            \
    X(RESERVED_34, 34)       \
    X(USER_INPUT, 35)        \
    X(USER_INPUT_TEXT, 36)   \
    X(REPEAT, 37)            \
    X(TO, 38)                \
    X(COMMA, 39)             \
    X(FUNC_START, 40)        \
    X(FUNC_END, 41)          \
    X(RETURN, 42)            \
    X(END_OF_INPUT, 43)      \
    X(RESERVED_44, 44)       \
    X(INFO, 45)              \
    X(CHAIN_N, 46)           \
    X(CHAIN_MEMBER, 47)      \
    X(COLON, 48)             \
    X(CHECK, 49)             \
    X(WHEN, 50)              \
    X(THEN, 51)              \
    X(END, 52)               \
    X(CONST, 53)             \
    X(LBRACKET, 54)          \
    X(CHAIN_N_MEMBER, 55)    \
    X(RBRACKET, 56)          \
    X(BREAK, 57)             \
    X(CONTINUE, 58)          \
    X(PLUS_ASSIGN, 59)       \
    X(MINUS_ASSIGN, 60)      \
    X(PLUS_PLUS, 61)         \
    X(MINUS_MINUS, 62)       \
    X(CHAIN_FUNC, 63)        \
    X(ATTACH, 64)            \
    X(AS, 65)                \
    X(INCLUDE, 66)           \
    X(ONLY, 67)              \
    X(EXCEPT, 68)            \
    X(DOT, 69)               \
    X(DOTTED_NAME, 70)       \
    X(ALIAS, 71)             \
    X(DEALIAS, 72)           \
    X(MODIFIER_START, 73)    \
    X(BEFORE, 74)            \
    X(AFTER, 75)             \
    X(EXE, 76)               \
    X(ARROW, 77)

enum class TokenType : int32_t {
#define MEROK_TOKEN_ENUM(name, number) name = number,
    MEROK_TOKEN_TYPES(MEROK_TOKEN_ENUM)
#undef MEROK_TOKEN_ENUM
};

constexpr int TOKEN_TYPE_COUNT = 78;

// Name of a token kind ("IDENTIFIER", ...); "?" for a number outside the list.
const char* tokenTypeName(TokenType type);

// A token's text points into the source it was read from (or, for texts the
// source does not hold as written, into the lexer or static storage): a
// token is valid while its source and its lexer are.
struct Token {
    TokenType type = TokenType::END_OF_INPUT;
    std::string_view text;
    int64_t intValue = 0;
    double floatValue = 0.0;
    int32_t logicValue = 0;
    int32_t line = 0;
};
