#include "lexer/lexer.h"

Lexer::Lexer(std::string source, int32_t line) : source(std::move(source)), line(line) {}

std::vector<Token> Lexer::tokenize() {
    Token end;
    end.line = line;
    return {end};
}
