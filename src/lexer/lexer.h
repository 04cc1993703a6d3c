// The lexer: one piece of source text to tokens ending in END_OF_INPUT,
// handed out one at a time (next) or as a whole list (tokenize).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "diag/error.h"

#include "lexer/token.h"

class Lexer {
public:
    // The tokens point into `source`, which must outlive them and the lexer;
    // a temporary string is refused for that reason.
    Lexer(std::string_view source, int32_t line) : source(source), line(line) {}
    Lexer(const char* source, int32_t line) : Lexer(std::string_view(source), line) {}
    Lexer(std::string&&, int32_t) = delete;
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // The next token. After the one END_OF_INPUT every call yields it again.
    Token next();
    // Every token up to and including END_OF_INPUT. Called on a lexer that
    // stays alive: the texts of escaped strings live in it.
    std::vector<Token> tokenize() &;
    // Lexes the whole text only for its reports: true when no number is out
    // of range. A text without 19 digits and dots in a row holds no such
    // number and is passed over at once.
    bool scanClean();

    std::string_view source;
    std::size_t pos = 0;
    int32_t line = 1;
    // Set when a numeric literal is out of range (reported as a syntax error);
    // such a unit must not run.
    bool hadError = false;
    // Where a number out of range is reported; none for lexers that only
    // look at a text (the shell's block test, the compiler's second pass).
    Reporter* reporter = nullptr;
    // Set when a string or a block comment runs on to the end of the text:
    // the shell then waits for the rest of it inside an open block.
    bool unterminated = false;

    // Tokens made and not handed out yet: one step of the scanner makes at
    // most two (a name and its colon, user: and its prompt).
    Token queued[2];
    int queuedFirst = 0;
    int queuedCount = 0;
    bool ended = false; // END_OF_INPUT was made
    // The texts of strings written with \" escapes, which the source does not
    // hold as they read. A deque: growing it moves none of them.
    std::deque<std::string> unescaped;

    // Every word with a meaning of its own, in lower case (the shell's Tab).
    static std::vector<std::string_view> keywordWords();
};

// The words the lexer gives a meaning of its own, in lower case (they are
// matched case-insensitively): for editors' grammars and completion.
std::vector<std::string_view> lexerKeywords();
