// The lenient recursive-descent parser over the token list of one unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lexer/token.h"
#include "parser/ast.h"

class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens);

    // Token cursor. peek() past the end yields END_OF_INPUT with line 0;
    // consume() never moves past the final END_OF_INPUT.
    const Token& peek() const;
    const Token& peekNext() const; // the token after the current one
    Token consume();
    Token consume(TokenType type);                             // UNEXPECTED_TOKEN / MISSING_OPERATOR
    Token consume(TokenType type, const std::string& message); // INVALID_SYNTAX with message
    bool check(TokenType type) const { return peek().type == type; }
    bool atEnd() const;

    ASTNode* makeNode(NodeType type, int32_t line);
    ASTNode* makeErrorNode(int32_t line);

    // Expressions: comparison > additive > term > power > factor.
    ASTNode* parseComparison();
    ASTNode* parseExpression();
    ASTNode* parseTerm();
    ASTNode* parsePower();
    ASTNode* parseFactor();

    // Statements.
    ASTNode* parseStatement();
    ASTNode* parseReturn();
    ASTNode* parseExeStatement();
    ASTNode* parseMultiAssignment();
    ASTNode* parseFunctionCall(const Token& name);

    // Blocks and control flow.
    void parseBlock(ASTNode*& head);
    void skipBlock();
    ASTNode* parseIfStatement(bool isElseIf);
    ASTNode* parseRepeatStatement();
    ASTNode* parseWhenStatement();
    ASTNode* parseCheckStatement();
    ASTNode* parseCheckBody();

    // Definitions.
    ASTNode* parseFuncDef();
    ASTNode* parseModifierDef();
    ASTNode* parseMethodDef();

    // The shell's test: does this line open a block?
    static bool isBlockLineValid(const std::string& text);

    static const std::set<std::string> voidPowerFuncs;
    static const std::set<TokenType> invalidAfterCondition;

    const std::vector<Token>& tokens;
    std::size_t current = 0;
    bool hadError = false;
    NodeArena arena;

    // Nesting guard: deeply nested input must not overflow the C++ stack.
    static constexpr int MAX_DEPTH = 200;
    int depth = 0;
};
