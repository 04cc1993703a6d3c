/*
 * Generates one switch case per MEROK_TOKEN_TYPES entry, so new kinds need no edit here.
 */
#include "lexer/token.h"

const char* tokenTypeName(TokenType type) {
    switch (type) {
#define MEROK_TOKEN_NAME(name, number) \
    case TokenType::name:              \
        return #name;
        MEROK_TOKEN_TYPES(MEROK_TOKEN_NAME)
#undef MEROK_TOKEN_NAME
    }
    return "?";
}
