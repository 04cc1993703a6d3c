// Block statements: if, the two repeat loops, when/then and check, with the
// block reader, the recovery skip and the shell's block-opening test. Every
// block statement is closed by exactly one ';'.
#include <optional>

#include "parser/parser.h"

const std::set<TokenType> Parser::invalidAfterCondition = {
    TokenType::COMMA,       TokenType::ASSIGN,      TokenType::PLUS,          TokenType::MINUS,
    TokenType::STAR,        TokenType::SLASH,       TokenType::PERCENT,       TokenType::CARET,
    TokenType::RPAREN,      TokenType::RBRACKET,    TokenType::COLON,         TokenType::DOT,
    TokenType::EQUAL_EQUAL, TokenType::NOT_EQUAL,   TokenType::LESS,          TokenType::GREATER,
    TokenType::LESS_EQUAL,  TokenType::GREATER_EQUAL, TokenType::AND,         TokenType::OR,
    TokenType::RESERVED_13, TokenType::RESERVED_14, TokenType::RESERVED_15,   TokenType::RESERVED_16,
    TokenType::RESERVED_17,
};

// A block ends before 'else', ';' or the end of input, or early at a
// statement that yields no node. Running into the end of input with
// statements read means the closing ';' is missing, and the unit must not run.
void Parser::parseBlock(ASTNode*& head) {
    head = nullptr;
    ASTNode* tail = nullptr;
    while (!atEnd() && !checkAny({TokenType::ELSE, TokenType::SEMICOLON})) {
        ASTNode* statement = parseStatement();
        if (!statement) break;
        appendStatement(head, tail, statement);
    }
    if (atEnd() && head) {
        report(MISSING_SEMICOLON, peek().line, "");
        hadError = true;
    }
}

void Parser::skipBlock() {
    while (!atEnd() && !check(TokenType::SEMICOLON)) consume();
    if (!check(TokenType::SEMICOLON)) return;
    consume();
    closeInnermostBlock();
}

// ---- if ------------------------------------------------------------------

bool Parser::isValidCondition(const ASTNode* condition) const {
    if (!condition) return false;
    switch (condition->type) {
    case NodeType::LITERAL:
    case NodeType::VARIABLE:
    case NodeType::POWER_CALL:
    case NodeType::CALL:
    case NodeType::NOT:
        return true;
    case NodeType::OPERATION: {
        int32_t op = static_cast<int32_t>(condition->op);
        return op >= static_cast<int32_t>(Op::EQ) && op <= static_cast<int32_t>(Op::OR) && condition->right;
    }
    default:
        return false;
    }
}

// "if " and the text of each token from `from` up to the cursor, each
// followed by a blank; a keyword that starts a statement ends it early.
std::string Parser::conditionText(std::size_t from) const {
    std::string text = "if ";
    for (std::size_t i = from; i < current; ++i) {
        const Token* token = tokenAt(i);
        if (!token) break;
        TokenType type = token->type;
        if (type == TokenType::WRITE || type == TokenType::IF || type == TokenType::REPEAT ||
            type == TokenType::END_OF_INPUT)
            break;
        text += token->text;
        text += ' ';
    }
    return text;
}

// if -> 'if' condition block { 'else' 'if' condition block } [ 'else' ( if | block ) ] ';'
// An else-if on the same line as its 'else' is one more rung of the same
// statement and shares its ';'; an 'if' on a later line is a complete
// statement nested in the else branch, with its own ';'. Rungs are read in a
// loop, not by recursion: a long ladder is not deep nesting.
ASTNode* Parser::parseIfStatement() {
    BlockScope block(*this);
    const int32_t line = peek().line;
    ASTNode* head = nullptr;
    ASTNode* rung = nullptr; // the rung whose else branch comes next
    for (;;) {
        ASTNode* node = parseIfRung();
        if (rung == nullptr) {
            if (node->type == NodeType::ERROR) return node;
            head = node;
        } else {
            rung->elseBranch = node;
        }
        rung = node;
        if (node->type == NodeType::ERROR || !check(TokenType::ELSE)) break;
        int32_t elseLine = consume().line;
        if (check(TokenType::IF) && peek().line == elseLine) continue;
        if (check(TokenType::IF)) rung->elseBranch = parseStatement();
        else parseBlock(rung->elseBranch);
        break;
    }
    // One test where the closing ';' is expected; whatever follows the ';'
    // is the next statement's business.
    if (check(TokenType::SEMICOLON)) {
        consume();
        closeInnermostBlock();
    } else if (!atEnd()) {
        report(MISSING_SEMICOLON, line, "");
        return makeErrorNode(line);
    }
    return head;
}

// One rung: 'if' condition block. An error node (the rest of the block
// skipped) when the condition is not one.
ASTNode* Parser::parseIfRung() {
    int32_t line = consume().line;
    ASTNode* node = makeNode(NodeType::IF, line);
    std::optional<std::string> badCondition;
    {
        TokenPin pin(*this);
        std::size_t conditionStart = current;
        node->condition = parseComparison();
        if (!isValidCondition(node->condition) || invalidAfterCondition.count(peek().type))
            badCondition = conditionText(conditionStart);
    }
    if (badCondition) {
        report(INVALID_SYNTAX, line, " after '" + *badCondition + "'");
        skipBlock();
        return makeErrorNode(line);
    }
    parseBlock(node->thenBranch);
    return node;
}

// ---- repeat ----------------------------------------------------------------

ASTNode* Parser::repeatErrorPath(int32_t line) {
    skipBlock();
    return makeErrorNode(line);
}

// repeat -> 'repeat' ( '(' comparison ')' | name 'to' limits ) block ';'
ASTNode* Parser::parseRepeatStatement() {
    BlockScope block(*this);
    int32_t line = consume(TokenType::REPEAT, "Error: Expected 'repeat' keyword.").line;
    ASTNode* node = nullptr;
    if (check(TokenType::LPAREN)) {
        node = parseRepeatWhile(line);
    } else if (check(TokenType::IDENTIFIER) && peekNext().type == TokenType::TO) {
        node = parseRepeatRange(line);
    } else if (check(TokenType::IDENTIFIER)) {
        consume();
        report(MISSING_OPERATOR, line, "'to' keyword missing after iterator");
        return repeatErrorPath(line);
    } else {
        report(INVALID_SYNTAX, line, " after 'repeat'");
        return repeatErrorPath(line);
    }
    if (!node) return repeatErrorPath(line);
    parseBlock(node->body);
    if (!check(TokenType::SEMICOLON)) {
        report(MISSING_SEMICOLON, line, "");
        return repeatErrorPath(line);
    }
    consume();
    closeInnermostBlock();
    return node;
}

// '(' comparison ')': only a comparison operator makes a loop condition.
ASTNode* Parser::parseRepeatWhile(int32_t line) {
    consume(); // '('
    ASTNode* node = makeNode(NodeType::REPEAT_WHILE, line);
    node->condition = parseComparison();
    const ASTNode* condition = node->condition;
    int32_t op = condition ? static_cast<int32_t>(condition->op) : 0;
    if (!condition || condition->type != NodeType::OPERATION || op < static_cast<int32_t>(Op::EQ) ||
        op > static_cast<int32_t>(Op::GE)) {
        report(MISSING_OPERATOR, line, "condition operator");
        return nullptr;
    }
    if (!check(TokenType::RPAREN)) {
        report(MISSING_PARENTHESES, line, "repeat condition");
        return nullptr;
    }
    consume();
    return node;
}

// name 'to' ( limit | '(' start [ ',' limit [ ',' step ] ] ')' )
ASTNode* Parser::parseRepeatRange(int32_t line) {
    ASTNode* node = makeNode(NodeType::REPEAT_RANGE, line);
    node->iterator = consume().text;
    consume(TokenType::TO);
    if (!check(TokenType::LPAREN)) {
        node->start = makeIntegerLiteral(1, line);
        if (atEnd() || checkAny({TokenType::SEMICOLON, TokenType::WRITE, TokenType::IF, TokenType::REPEAT})) {
            report(MISSING_OPERATOR, line, "limit value after 'to'");
            return nullptr;
        }
        node->limit = parseExpression();
        node->step = makeIntegerLiteral(1, line);
        return node;
    }
    consume(); // '('
    node->start = parseExpression();
    if (check(TokenType::COMMA)) {
        consume();
        node->limit = parseExpression();
    }
    if (check(TokenType::COMMA)) {
        consume();
        node->step = parseExpression();
    } else {
        node->step = makeIntegerLiteral(1, line);
    }
    consume(TokenType::RPAREN);
    return node;
}

// ---- when ------------------------------------------------------------------

// when -> 'when' ':' statements { 'then' [label] ':' statements } ';'
ASTNode* Parser::parseWhenStatement() {
    BlockScope block(*this);
    int32_t line = consume().line;
    if (!check(TokenType::COLON)) {
        report(INVALID_SYNTAX, line, " Expected ':' after when");
        hadError = true;
        skipBlock();
        return nullptr;
    }
    consume();
    ASTNode* node = makeNode(NodeType::WHEN, line);
    node->body = parseStatementList({TokenType::THEN, TokenType::SEMICOLON});
    // Without a handler the when is finished and its ';' is left in place.
    if (!check(TokenType::THEN)) return node;
    while (check(TokenType::THEN)) {
        if (!parseThenClause(node, line)) return node;
    }
    if (check(TokenType::SEMICOLON)) {
        consume();
        closeInnermostBlock();
    }
    return node;
}

// One clause at 'then'. False when the when ends without its closing ';'
// (end of input); true when the loop goes on or stops at the ';'.
bool Parser::parseThenClause(ASTNode* when, int32_t whenLine) {
    consume(); // 'then'
    ASTNode* clause = makeNode(NodeType::THEN_CLAUSE, 0);
    if (check(TokenType::IDENTIFIER)) clause->name = consume().text;
    if (!check(TokenType::COLON)) {
        report(INVALID_SYNTAX, peek().line, " Expected ':' after then");
        hadError = true;
        while (!atEnd() && !check(TokenType::SEMICOLON)) consume();
        return !atEnd();
    }
    consume();
    clause->body = parseStatementList({TokenType::THEN, TokenType::SEMICOLON});
    when->args.push_back(clause);
    if (atEnd()) {
        report(MISSING_SEMICOLON, whenLine, "");
        hadError = true;
        return false;
    }
    return true;
}

// ---- check -----------------------------------------------------------------

// check -> 'check' subject { case } [';'], case -> label ':' body
ASTNode* Parser::parseCheckStatement() {
    BlockScope block(*this);
    consume(); // 'check'
    ASTNode* node = makeNode(NodeType::CHECK, peek().line);
    node->left = parseComparison();
    while (!atEnd() && !check(TokenType::SEMICOLON)) {
        bool isDefault = check(TokenType::END);
        ASTNode* label = parseCheckCase();
        if (!label) break;
        node->args.push_back(label);
        if (isDefault) break; // no label after the default case
    }
    if (check(TokenType::SEMICOLON)) {
        consume();
        closeInnermostBlock();
    }
    return node;
}

// One case label with its body, or none when the current token starts no case.
// The colon after a label is taken whatever it is.
ASTNode* Parser::parseCheckCase() {
    ASTNode* label = nullptr;
    switch (peek().type) {
    case TokenType::END: {
        Token end = consume();
        label = makeNode(NodeType::LITERAL, end.line);
        label->label = CheckLabel::Default;
        break;
    }
    case TokenType::INTEGER: {
        Token first = consume();
        if (consume().type == TokenType::MINUS) {
            Token last = consume(TokenType::INTEGER, "Expected range end");
            consume(); // ':'
            label = makeNode(NodeType::LITERAL, first.line);
            label->label = CheckLabel::Range;
            label->intValue = first.intValue;
            label->right = makeIntegerLiteral(last.intValue, last.line);
        } else {
            label = makeIntegerLiteral(first.intValue, first.line);
        }
        break;
    }
    case TokenType::STRING: {
        Token text = consume();
        consume(); // ':'
        label = makeNode(NodeType::LITERAL, text.line);
        label->valueType = ValueType::String;
        label->label = CheckLabel::String;
        label->stringValue = text.text;
        break;
    }
    default:
        return nullptr;
    }
    label->left = parseCheckBody();
    return label;
}

// A case body cannot begin a statement with an integer or string literal:
// those start the next case.
ASTNode* Parser::parseCheckBody() {
    ASTNode* head = nullptr;
    ASTNode* tail = nullptr;
    while (!atEnd() &&
           !checkAny({TokenType::SEMICOLON, TokenType::INTEGER, TokenType::STRING, TokenType::END})) {
        ASTNode* statement = parseStatement();
        if (!statement) break;
        appendStatement(head, tail, statement);
    }
    return head;
}
