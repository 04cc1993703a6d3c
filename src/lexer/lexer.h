// The lexer: one piece of source text to a token list ending in END_OF_INPUT.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"

class Lexer {
public:
    Lexer(std::string source, int32_t line);

    // Called once; the result always ends with exactly one END_OF_INPUT token.
    std::vector<Token> tokenize();

    std::string source;
    int32_t pos = 0;
    int32_t line = 1;
    // Set when a numeric literal is out of range (reported as a syntax error);
    // such a unit must not run.
    bool hadError = false;
    // Cleared by callers that only inspect a line's tokens (the shell's block
    // test): the line is reported when it runs, not when it is looked at.
    bool reportErrors = true;
    // Set when a string or a block comment runs on to the end of the text:
    // the shell then waits for the rest of it inside an open block.
    bool unterminated = false;

    // Every word with a meaning of its own, in lower case (the shell's Tab).
    static std::vector<std::string_view> keywordWords();
};

// The words the lexer gives a meaning of its own, in lower case (they are
// matched case-insensitively): for editors' grammars and completion.
std::vector<std::string_view> lexerKeywords();
