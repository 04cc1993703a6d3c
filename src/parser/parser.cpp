// Parser core: the token cursor, diagnostics, the nesting guard and the
// expression grammar (comparison > additive > term > power > factor).
#include "parser/parser.h"

#include <algorithm>


const std::set<std::string> Parser::voidPowerFuncs = {"close", "drop", "open", "query", "dbfetch", "bulkinsert"};

namespace {

// The token every read past the end of the list yields.
const Token& endToken() {
    static const Token token{};
    return token;
}

// The substitute a failed consume() hands back; callers read its text as if
// a real token had been read.
Token errorToken(std::string_view text, int32_t line) {
    Token token;
    token.type = TokenType::RESERVED_44;
    token.text = text;
    token.line = line;
    return token;
}

} // namespace

const std::set<std::string, std::less<>>& Parser::builtinCallWords() {
    static const std::set<std::string, std::less<>> words = {"adr",   "val",   "create", "read",      "plus",   "clear",
                                                "remove", "close", "eof",    "fetch",    "parseJson", "toJson",
                                                "jsonpretty"};
    return words;
}

namespace {

bool comparisonOp(TokenType type, Op& op) {
    switch (type) {
    case TokenType::EQUAL_EQUAL: op = Op::EQ; return true;
    case TokenType::NOT_EQUAL: op = Op::NE; return true;
    case TokenType::LESS: op = Op::LT; return true;
    case TokenType::GREATER: op = Op::GT; return true;
    case TokenType::LESS_EQUAL: op = Op::LE; return true;
    case TokenType::GREATER_EQUAL: op = Op::GE; return true;
    default: return false;
    }
}

} // namespace

namespace {
NoPowers noPowers; // stateless
} // namespace

Parser::Parser(const std::vector<Token>& tokens) : Parser(&tokens, nullptr, noPowers, nullptr) {}

Parser::Parser(const std::vector<Token>& tokens, PowerNames& powers, Reporter& reporter)
    : Parser(&tokens, nullptr, powers, &reporter) {}

Parser::Parser(Lexer& lexer, PowerNames& powers, Reporter& reporter) : Parser(nullptr, &lexer, powers, &reporter) {}

Parser::Parser(const std::vector<Token>* tokens, Lexer* source, PowerNames& powers, Reporter* sessionReporter)
    : powers(powers), ownReporter(sessionReporter ? nullptr : std::make_unique<Reporter>()),
      reporter(sessionReporter ? *sessionReporter : *ownReporter), list(tokens), lexer(source) {}

// ---- Token cursor -------------------------------------------------------

void Parser::fill(std::size_t index) const {
    while (!sourceDone && windowEnd <= index) {
        if (list && windowEnd >= list->size()) {
            sourceDone = true;
            break;
        }
        if (windowEnd - windowStart == ringSize) makeRoom();
        Token* next = slot(windowEnd);
        if (list) {
            *next = (*list)[windowEnd];
        } else {
            *next = lexer->next();
            sourceDone = next->type == TokenType::END_OF_INPUT;
        }
        ++windowEnd;
    }
}

// The ring is full: the tokens no one looks at any more make room, or, when
// a pin holds them all, the window moves to a ring twice the size.
void Parser::makeRoom() const {
    std::size_t keepFrom = std::min(current >= KEEP_BEHIND ? current - KEEP_BEHIND : 0, pinnedFrom);
    if (keepFrom > windowStart) {
        windowStart = std::min(keepFrom, windowEnd);
        return;
    }
    std::size_t size = ringSize == 0 ? FIRST_RING : ringSize * 2;
    auto ring = std::make_unique<Token[]>(size);
    for (std::size_t i = windowStart; i < windowEnd; ++i) ring[i & (size - 1)] = *slot(i);
    rings.push_back(std::move(ring));
    ringSize = size;
}

const Token* Parser::tokenAt(std::size_t index) const {
    if (index >= windowEnd) fill(index);
    // Before the window: dropped, and never asked for again.
    if (index < windowStart || index >= windowEnd) return nullptr;
    return slot(index);
}

const Token& Parser::peek() const { return peekAt(0); }

const Token& Parser::peekNext() const { return peekAt(1); }

const Token& Parser::peekAt(std::size_t offset) const {
    if (offset > SIZE_MAX - current) return endToken();
    const Token* token = tokenAt(current + offset);
    return token ? *token : endToken();
}

// The cursor rests on END_OF_INPUT for good: every loop that stops at the end
// of input can rely on seeing it again.
Token Parser::consume() {
    const Token* token = tokenAt(current);
    if (!token) return endToken();
    Token taken = *token;
    if (taken.type != TokenType::END_OF_INPUT) ++current;
    return taken;
}

// Straight to END_OF_INPUT (or past the last token of a list without one).
void Parser::skipToEnd() {
    for (const Token* token = tokenAt(current); token && token->type != TokenType::END_OF_INPUT;
         token = tokenAt(current))
        ++current;
}

Token Parser::consume(TokenType type) {
    if (check(type)) return consume();
    if (type == TokenType::TO)
        report(MISSING_OPERATOR, peek().line, ": 'to' keyword missing");
    else
        report(UNEXPECTED_TOKEN, peek().line, std::string(peek().text));
    return errorToken("Unexpected token", peek().line);
}

Token Parser::consume(TokenType type, const std::string& message) {
    if (check(type)) return consume();
    report(INVALID_SYNTAX, peek().line, message);
    return errorToken("Error", peek().line);
}

bool Parser::atEnd() const { return check(TokenType::END_OF_INPUT); }

bool Parser::checkAny(std::initializer_list<TokenType> kinds) const {
    TokenType type = peek().type;
    for (TokenType kind : kinds)
        if (kind == type) return true;
    return false;
}

ASTNode* Parser::makeNode(NodeType type, int32_t line) {
    ASTNode* node = arena.make();
    node->type = type;
    node->line = line;
    return node;
}

ASTNode* Parser::makeErrorNode(int32_t line) { return makeNode(NodeType::ERROR, line); }

void Parser::report(ErrCode code, int32_t line, const std::string& detail) {
    if (nestingAborted || quiet) return;
    reporter.syntax(code, line, detail);
}

Parser::BlockScope::BlockScope(Parser& parser) : parser(parser), outer(parser.innermostBlock) {
    ++parser.openBlocks;
    parser.innermostBlock = this;
}

Parser::BlockScope::~BlockScope() {
    if (!closed && parser.atEnd() && parser.openBlocks > parser.blocksOpenAtEnd)
        parser.blocksOpenAtEnd = parser.openBlocks;
    --parser.openBlocks;
    parser.innermostBlock = outer;
}

void Parser::closeInnermostBlock() {
    if (innermostBlock) innermostBlock->closed = true;
}

// The top level as the compilation driver reads it, for blocks only: a ';'
// there closes nothing and is passed over.
int Parser::blocksLeftOpen(const std::vector<Token>& tokens) {
    Parser parser(tokens);
    parser.quiet = true;
    while (!parser.atEnd()) {
        std::size_t before = parser.current;
        if (!parser.check(TokenType::SEMICOLON)) parser.parseStatement();
        if (parser.current == before) parser.consume();
    }
    // A text nested past the cap is finished: running it reports the nesting.
    return parser.nestingAborted ? 0 : parser.blocksOpenAtEnd;
}

// Past the cap the unit is abandoned: the cursor jumps to END_OF_INPUT, so
// every caller on the way back up finds the end and returns at once. The unit
// cannot run anyway (hadError), so the diagnostics of the rest would be noise.
bool Parser::enterNesting() {
    ++depth;
    if (depth <= MAX_DEPTH && !nestingAborted) return true;
    if (!nestingAborted) {
        report(INVALID_SYNTAX, peek().line, " Nesting too deep");
        hadError = true;
        nestingAborted = true;
    }
    skipToEnd();
    return false;
}

void Parser::appendStatement(ASTNode*& head, ASTNode*& tail, ASTNode* statement) {
    if (!statement) return;
    if (!head)
        head = statement;
    else
        tail->next = statement;
    tail = statement;
    while (tail->next) tail = tail->next;
}

ASTNode* Parser::parseStatementList(std::initializer_list<TokenType> stops) {
    ASTNode* head = nullptr;
    ASTNode* tail = nullptr;
    while (!atEnd() && !checkAny(stops)) appendStatement(head, tail, parseStatement());
    return head;
}

// ---- Precedence ladder --------------------------------------------------

ASTNode* Parser::makeBinary(Op op, ASTNode* left, int32_t line) {
    ASTNode* node = makeNode(NodeType::OPERATION, line);
    node->op = op;
    node->left = left;
    return node;
}

// expr_power -> factor { '^' factor }
ASTNode* Parser::parsePower() {
    ASTNode* left = parseFactor();
    while (check(TokenType::CARET)) {
        int32_t line = peek().line;
        ASTNode* node = makeBinary(Op::POW, left, line);
        consume();
        node->right = parseFactor();
        if (!node->right) {
            report(MISSING_OPERATOR, line, "Expected expression after '^'");
            hadError = true;
            return left;
        }
        left = node;
    }
    return left;
}

// term -> power { ('*' | '/' | '%') power }
ASTNode* Parser::parseTerm() {
    ASTNode* left = parsePower();
    while (checkAny({TokenType::STAR, TokenType::SLASH, TokenType::PERCENT})) {
        TokenType type = peek().type;
        int32_t line = peek().line;
        Op op = type == TokenType::STAR ? Op::MUL : type == TokenType::SLASH ? Op::DIV : Op::MOD;
        const char* symbol = type == TokenType::STAR ? "*" : type == TokenType::SLASH ? "/" : "%";
        ASTNode* node = makeBinary(op, left, line);
        consume();
        node->right = parsePower();
        if (!node->right) {
            report(MISSING_OPERATOR, line, std::string("Expected expression after '") + symbol + "'");
            hadError = true;
            return left;
        }
        left = node;
    }
    return left;
}

// expression -> term { ('+' | '-') term }
ASTNode* Parser::parseExpression() {
    ASTNode* left = parseTerm();
    while (checkAny({TokenType::PLUS, TokenType::MINUS})) {
        int32_t line = peek().line;
        ASTNode* node = makeBinary(check(TokenType::PLUS) ? Op::ADD : Op::SUB, left, line);
        consume();
        node->right = parseTerm();
        if (!node->right) {
            report(MISSING_OPERATOR, line, "Expected expression after '+' or '-'");
            hadError = true;
            return left;
        }
        left = node;
    }
    return left;
}

// comparison -> expression { cmp expression } { '&&' expression } { '||' expression }
// The three loops never go back: the right operand of && and || is an
// additive expression, so `a < b && c < d` leaves `< d` to the caller. The
// language keeps this; comparisons on the right are written in parentheses.
// A missing right operand is not an error at this level.
ASTNode* Parser::parseComparison() {
    ASTNode* left = parseExpression();
    Op op;
    while (comparisonOp(peek().type, op)) {
        left = makeBinary(op, left, peek().line);
        consume();
        left->right = parseExpression();
    }
    while (check(TokenType::AND)) {
        left = makeBinary(Op::AND, left, peek().line);
        consume();
        left->right = parseExpression();
    }
    while (check(TokenType::OR)) {
        left = makeBinary(Op::OR, left, peek().line);
        consume();
        left->right = parseExpression();
    }
    return left;
}

// ---- Factors ------------------------------------------------------------

// A factor always consumes its first token, even when it starts no
// expression; that is what guarantees progress in every list loop.
ASTNode* Parser::parseFactor() {
    NestingScope scope(*this);
    if (!scope.entered) return nullptr;
    Token token = consume();
    ASTNode* node = nullptr;
    switch (token.type) {
    case TokenType::END_OF_INPUT:
        return nullptr;
    case TokenType::INTEGER:
        node = makeNode(NodeType::LITERAL, token.line);
        node->valueType = ValueType::Integer;
        node->intValue = token.intValue;
        return node;
    case TokenType::FLOAT:
        node = makeNode(NodeType::LITERAL, token.line);
        node->valueType = ValueType::Float;
        node->floatValue = token.floatValue;
        return node;
    case TokenType::BOOLEAN:
        node = makeNode(NodeType::LITERAL, token.line);
        node->valueType = ValueType::Boolean;
        node->logicValue = token.logicValue;
        return node;
    case TokenType::STRING:
        node = makeNode(NodeType::LITERAL, token.line);
        node->valueType = ValueType::String;
        node->stringValue = token.text;
        return node;
    case TokenType::MINUS:
        node = makeNode(NodeType::NEGATE, token.line);
        node->left = parseFactor();
        return node;
    case TokenType::NOT:
        node = makeNode(NodeType::NOT, 0); // a NOT node carries no line
        node->left = parseFactor();
        return node;
    case TokenType::LPAREN:
        node = parseComparison();
        consume(); // the closing parenthesis, whatever it is
        return node;
    case TokenType::USER_INPUT:
        node = makeNode(NodeType::INPUT, token.line);
        node->op = Op::INPUT;
        node->valueType = ValueType::String;
        node->stringValue = consume(TokenType::USER_INPUT_TEXT).text;
        return node;
    case TokenType::IDENTIFIER:
        return parseIdentifierFactor(token);
    case TokenType::DOTTED_NAME:
        if (check(TokenType::LPAREN)) {
            consume();
            node = makeNode(NodeType::CALL, token.line);
            node->name = token.text;
            parseArgumentList(node);
            consume(); // the closing parenthesis, whatever it is
            return node;
        }
        if (check(TokenType::LBRACKET)) return parseChainIndex(token);
        node = makeNode(NodeType::VARIABLE, token.line);
        node->name = token.text;
        return node;
    case TokenType::CHAIN_N:
        if (check(TokenType::LBRACKET)) return parseChainIndex(token);
        node = makeNode(NodeType::CHAIN_REF, token.line);
        node->name = token.text;
        return node;
    case TokenType::CHAIN_MEMBER:
        node = makeNode(NodeType::CHAIN_MEMBER, token.line);
        node->name = token.text;
        while (check(TokenType::COLON)) {
            consume();
            node->name += ':';
            node->name += consume().text;
        }
        return node;
    case TokenType::CHAIN_FUNC:
        return parseChainFunctionCall(token);
    case TokenType::EXE:
        --current; // step back onto `exe`: the statement form reads it
        return parseExeStatement();
    default:
        return nullptr;
    }
}

ASTNode* Parser::parseIdentifierFactor(const Token& name) {
    if (builtinCallWords().count(name.text)) {
        ASTNode* node = makeNode(NodeType::CALL, name.line);
        node->name = name.text;
        consume(TokenType::LPAREN);
        parseArgumentList(node);
        consume(TokenType::RPAREN);
        return node;
    }
    if (check(TokenType::LBRACKET)) {
        ASTNode* node = parseChainIndex(name);
        if (check(TokenType::COLON)) {
            consume();
            node->type = NodeType::CHAIN_INDEX_FIELD;
            node->names.emplace_back(consume().text);
        }
        return node;
    }
    if (!check(TokenType::LPAREN)) {
        ASTNode* node = makeNode(NodeType::VARIABLE, name.line);
        node->name = name.text;
        return node;
    }
    consume();
    // Decided now: a power loaded later in the unit does not change this call.
    bool isPower = powers.isFunction(std::string(name.text));
    ASTNode* node = makeNode(isPower ? NodeType::POWER_CALL : NodeType::CALL, name.line);
    node->name = name.text;
    parseArgumentList(node);
    consume(); // the closing parenthesis, whatever it is
    return node;
}

// chain '[' expression <any token>
ASTNode* Parser::parseChainIndex(const Token& name) {
    consume(); // '['
    ASTNode* node = makeNode(NodeType::CHAIN_INDEX, name.line);
    node->name = name.text;
    node->left = parseExpression();
    consume(); // the closing bracket, whatever it is
    return node;
}

// Commas are optional separators: f(a b) has two arguments. Arguments are
// additive expressions. A stray token yields no node and is not counted, so
// the call's arity always matches the values it pushes.
void Parser::parseArgumentList(ASTNode* node) {
    while (!atEnd() && !check(TokenType::RPAREN)) {
        if (ASTNode* argument = parseExpression()) node->args.push_back(argument);
        if (check(TokenType::COMMA)) consume();
    }
}

ASTNode* Parser::parseChainFunctionCall(const Token& function) {
    consume(TokenType::LPAREN, "Expected '(' after chain function");
    ASTNode* node = makeNode(NodeType::CHAIN_FUNC_CALL, function.line);
    node->name = function.text;
    node->names.emplace_back(consume().text);
    const std::string_view name = function.text;
    if (name == "merge") {
        if (check(TokenType::COMMA)) {
            consume();
            node->names.emplace_back(consume().text);
        }
    } else if (name == "self") {
        while (check(TokenType::COMMA)) {
            consume();
            if (check(TokenType::LPAREN)) {
                consume();
                parseArgumentList(node);
                consume(); // the closing parenthesis, whatever it is
            } else if (ASTNode* value = parseExpression()) {
                node->args.push_back(value);
            }
        }
    } else if (name == "contains" || name == "indexOf" || name == "join") {
        if (check(TokenType::COMMA)) {
            consume();
            if (ASTNode* value = parseExpression()) node->args.push_back(value);
        }
    }
    consume(TokenType::RPAREN, "Expected ')'");
    return node;
}
