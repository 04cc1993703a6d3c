// Definitions: functions (#f ... #ef), modifiers (#m ... #ef) and chain
// methods (chain:n:method(...) ... ;).
#include "parser/parser.h"

// function -> '#f' name '(' params ')' statements '#ef'
// A ';' cannot close a function (only chain methods end with one); it ends
// the body and stops the unit from running.
ASTNode* Parser::parseFuncDef() {
    BlockScope block(*this);
    consume(); // '#f'
    Token name = consume(TokenType::IDENTIFIER, "Expected function name after #f");
    ASTNode* node = makeNode(NodeType::FUNC_DEF, name.line);
    node->name = name.text;
    consume(TokenType::LPAREN, "Expected '(' after function name");
    parseNameList(node->names, TokenType::RPAREN, "Expected parameter name");
    consume(TokenType::RPAREN, "Expected ')' after parameters");
    ASTNode* tail = nullptr;
    while (!atEnd() && !check(TokenType::FUNC_END)) {
        if (check(TokenType::SEMICOLON)) {
            report(INVALID_SYNTAX, peek().line, " Functions end with '#ef' not ';' (only chain methods use ';')");
            hadError = true;
            consume();
            break;
        }
        appendStatement(node->body, tail, parseStatement());
    }
    if (check(TokenType::FUNC_END)) {
        consume();
        closeInnermostBlock();
    } else {
        report(INVALID_SYNTAX, name.line, " Missing '#ef' to close function '" + node->name + "'");
        hadError = true;
    }
    return node;
}

// modifier -> '#m' name '(' ')' [ 'before:' statements ] [ 'after:' statements ] '#ef'
ASTNode* Parser::parseModifierDef() {
    BlockScope block(*this);
    consume(); // '#m'
    Token name = consume(TokenType::IDENTIFIER, "Expected modifier name after #m");
    ASTNode* node = makeNode(NodeType::MODIFIER_DEF, name.line);
    node->name = name.text;
    consume(TokenType::LPAREN, "Expected '(' after modifier name");
    consume(TokenType::RPAREN, "Expected ')'");
    if (check(TokenType::BEFORE)) {
        consume();
        node->body = parseStatementList({TokenType::AFTER, TokenType::FUNC_END});
    }
    if (check(TokenType::AFTER)) {
        consume();
        node->afterBody = parseStatementList({TokenType::FUNC_END});
    }
    if (check(TokenType::FUNC_END)) closeInnermostBlock();
    consume(TokenType::FUNC_END, "Expected '#ef' to close modifier");
    return node;
}

// method -> chain:n:method '(' params ')' statements ';'
// Inside a method '#ef' closes nothing: it is a statement that yields no node.
ASTNode* Parser::parseMethodDef() {
    BlockScope block(*this);
    Token head = consume();
    ASTNode* node = makeNode(NodeType::METHOD_DEF, head.line);
    node->name = head.text;
    consume(TokenType::LPAREN, "Expected '('");
    parseNameList(node->names, TokenType::RPAREN, "Expected param");
    consume(TokenType::RPAREN, "Expected ')'");
    node->body = parseStatementList({TokenType::SEMICOLON});
    if (check(TokenType::SEMICOLON)) closeInnermostBlock();
    consume(TokenType::SEMICOLON, "Expected ';' to end method definition");
    return node;
}
