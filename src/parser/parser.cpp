#include "parser/parser.h"

const std::set<std::string> Parser::voidPowerFuncs = {"close", "drop", "open", "query", "dbfetch", "bulkinsert"};
const std::set<TokenType> Parser::invalidAfterCondition = {};

Parser::Parser(const std::vector<Token>& tokens) : tokens(tokens) {}
const Token& Parser::peek() const { return tokens.back(); }
const Token& Parser::peekNext() const { return tokens.back(); }
Token Parser::consume() { return tokens.back(); }
Token Parser::consume(TokenType) { return tokens.back(); }
Token Parser::consume(TokenType, const std::string&) { return tokens.back(); }
bool Parser::atEnd() const { return true; }
ASTNode* Parser::makeNode(NodeType type, int32_t line) { ASTNode* n = arena.make(); n->type = type; n->line = line; return n; }
ASTNode* Parser::makeErrorNode(int32_t line) { return makeNode(NodeType::ERROR, line); }
ASTNode* Parser::parseComparison() { return nullptr; }
ASTNode* Parser::parseExpression() { return nullptr; }
ASTNode* Parser::parseTerm() { return nullptr; }
ASTNode* Parser::parsePower() { return nullptr; }
ASTNode* Parser::parseFactor() { return nullptr; }
ASTNode* Parser::parseStatement() { return nullptr; }
ASTNode* Parser::parseReturn() { return nullptr; }
ASTNode* Parser::parseExeStatement() { return nullptr; }
ASTNode* Parser::parseMultiAssignment() { return nullptr; }
ASTNode* Parser::parseFunctionCall(const Token&) { return nullptr; }
void Parser::parseBlock(ASTNode*& head) { head = nullptr; }
void Parser::skipBlock() {}
ASTNode* Parser::parseIfStatement(bool) { return nullptr; }
ASTNode* Parser::parseRepeatStatement() { return nullptr; }
ASTNode* Parser::parseWhenStatement() { return nullptr; }
ASTNode* Parser::parseCheckStatement() { return nullptr; }
ASTNode* Parser::parseCheckBody() { return nullptr; }
ASTNode* Parser::parseFuncDef() { return nullptr; }
ASTNode* Parser::parseModifierDef() { return nullptr; }
ASTNode* Parser::parseMethodDef() { return nullptr; }
bool Parser::isBlockLineValid(const std::string&) { return false; }
