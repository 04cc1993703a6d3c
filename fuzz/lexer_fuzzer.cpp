// Arbitrary bytes through the lexer alone. Whatever the text, the token list
// ends with exactly one END_OF_INPUT token and lines never go backwards.
#include <cstdlib>

#include "fuzz_support.h"
#include "lexer/lexer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source = fuzz::text(data, size);
    Lexer lexer(source, 1);
    std::vector<Token> tokens = lexer.tokenize();
    if (tokens.empty() || tokens.back().type != TokenType::END_OF_INPUT) std::abort();
    int32_t line = 1;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i + 1 < tokens.size() && tokens[i].type == TokenType::END_OF_INPUT) std::abort();
        if (tokens[i].line < line) std::abort();
        line = tokens[i].line;
    }
    return 0;
}
