// Statements: the dispatch on the first token and every simple statement
// form. Statements are not terminated; a statement ends where its grammar
// ends and the next token starts the next one.
#include "parser/parser.h"

#include <string_view>

namespace {

// A name range far beyond the machine's slot memory could never be stored;
// refusing it here keeps a typo like `a--z99999999 = 0` from building a
// billion nodes. Ranges up to a few times the slot memory still compile, so
// that the machine stops them with its own memory-limit report.
constexpr int64_t MAX_MULTI_ASSIGN = 100000;

bool startsValue(TokenType type) {
    switch (type) {
    case TokenType::IDENTIFIER:
    case TokenType::INTEGER:
    case TokenType::FLOAT:
    case TokenType::BOOLEAN:
    case TokenType::STRING:
    case TokenType::MINUS:
    case TokenType::LPAREN:
    case TokenType::NOT:
    case TokenType::USER_INPUT:
    case TokenType::CHAIN_N:
    case TokenType::CHAIN_MEMBER:
    case TokenType::CHAIN_FUNC:
    case TokenType::DOTTED_NAME:
        return true;
    default:
        return false;
    }
}

// Name index of a range name: a lowercase letter and optional digits, index
// (letter - 'a') + 26 * digits. -1 for any other name. The digit value
// saturates, which only matters for ranges far beyond what can be stored.
int64_t rangeNameIndex(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return -1;
    int64_t number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        if (number < 1000000000000000LL) number = number * 10 + (name[i] - '0');
    }
    return (name[0] - 'a') + 26 * number;
}

std::string rangeName(int64_t index) {
    std::string name(1, static_cast<char>('a' + index % 26));
    if (index / 26 != 0) name += std::to_string(index / 26);
    return name;
}

// Number of entries from first to last inclusive; 0 when last comes first.
uint64_t rangeCount(int64_t first, int64_t last) {
    if (last < first) return 0;
    return static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
}

bool isIntegerLiteral(const ASTNode* node) {
    return node && node->type == NodeType::LITERAL && node->valueType == ValueType::Integer;
}

} // namespace

ASTNode* Parser::parseStatement() {
    NestingScope scope(*this);
    if (!scope.entered) return nullptr;
    const Token& first = peek();
    switch (first.type) {
    case TokenType::WRITE: return parseWrite();
    case TokenType::IF: return parseIfStatement();
    case TokenType::CLEAR: {
        ASTNode* node = makeNode(NodeType::CLEAR_SCREEN, consume().line);
        node->op = Op::CLEAR_SCREEN;
        return node;
    }
    case TokenType::WRITES: return parseWrites();
    case TokenType::REPEAT: return parseRepeatStatement();
    case TokenType::FUNC_START: return parseFuncDef();
    case TokenType::RETURN: return parseReturn();
    case TokenType::INFO: return parseInfo();
    case TokenType::CHAIN_N: return parseChainStatement();
    case TokenType::CHAIN_MEMBER: return parseMemberStatement();
    case TokenType::CHECK: return parseCheckStatement();
    case TokenType::WHEN: return parseWhenStatement();
    case TokenType::CONST: return parseConst();
    case TokenType::CHAIN_N_MEMBER: return parseMethodDef();
    case TokenType::BREAK: return makeNode(NodeType::BREAK, consume().line);
    case TokenType::CONTINUE: return makeNode(NodeType::CONTINUE, consume().line);
    case TokenType::CHAIN_FUNC: return parseFactor();
    case TokenType::ATTACH: return parseAttach();
    case TokenType::INCLUDE: return parseInclude();
    case TokenType::DEALIAS: return parseDealias();
    case TokenType::MODIFIER_START: return parseModifierDef();
    case TokenType::EXE: return parseExeStatement();
    case TokenType::DOTTED_NAME: return parseDottedStatement();
    case TokenType::IDENTIFIER: return parseIdentifierStatement();
    default: return parseComparison();
    }
}

// write -> 'write' ( chain:n | name '[' ... | comparison { ',' comparison } )
ASTNode* Parser::parseWrite() {
    ASTNode* node = makeNode(NodeType::OPERATION, consume().line);
    node->op = Op::WRITE;
    // `write nums:n` prints the whole chain; `write nums:n[2]` is an element
    // read like any other value.
    if (check(TokenType::CHAIN_N) && peekNext().type != TokenType::LBRACKET) {
        Token chain = consume();
        ASTNode* ref = makeNode(NodeType::CHAIN_REF, chain.line);
        ref->name = chain.text;
        node->args.push_back(ref);
    } else if (check(TokenType::IDENTIFIER) && peekNext().type == TokenType::LBRACKET) {
        if (ASTNode* value = parseComparison()) node->args.push_back(value);
    } else {
        // A value that yields no node is not counted: the write's count is
        // the number of values it pushes.
        if (ASTNode* value = parseComparison()) node->args.push_back(value);
        while (check(TokenType::COMMA)) {
            consume();
            if (ASTNode* value = parseComparison()) node->args.push_back(value);
        }
    }
    if (!node->args.empty()) node->left = node->args.front();
    return node;
}

// writes -> 'writes' { value [','] } [';']
ASTNode* Parser::parseWrites() {
    ASTNode* node = makeNode(NodeType::WRITES, consume().line);
    node->op = Op::WRITE_LIST;
    while (startsValue(peek().type)) {
        ASTNode* value = parseComparison();
        if (!value) break;
        node->args.push_back(value);
        if (check(TokenType::COMMA)) consume();
    }
    if (check(TokenType::SEMICOLON)) consume();
    return node;
}

// return -> 'return' comparison   (a value is always read)
ASTNode* Parser::parseReturn() {
    ASTNode* node = makeNode(NodeType::RETURN, consume().line);
    node->left = parseComparison();
    return node;
}

namespace {

// The statement words `info` describes (the command inspector has their texts).
bool isCommandWord(const Token& t) {
    switch (t.type) {
    case TokenType::WRITE: case TokenType::WRITES: case TokenType::IF: case TokenType::REPEAT:
    case TokenType::CHECK: case TokenType::WHEN: case TokenType::ATTACH: case TokenType::INCLUDE:
    case TokenType::INFO: case TokenType::CLEAR: case TokenType::CONST: case TokenType::ALIAS:
    case TokenType::DEALIAS: case TokenType::EXE: case TokenType::RETURN: case TokenType::BREAK:
    case TokenType::CONTINUE:
        return true;
    default:
        // `load` is no keyword: a statement of two bare words loads a power.
        return t.type == TokenType::IDENTIFIER && t.text == "load";
    }
}

} // namespace

// info -> 'info' ( name | command word | chain:n ) [';']
ASTNode* Parser::parseInfo() {
    ASTNode* node = makeNode(NodeType::LITERAL, consume().line);
    if (isCommandWord(peek())) {
        node->type = NodeType::INSPECT_COMMAND;
        node->op = Op::INSPECT_COMMAND;
        node->name = consume().text;
    } else if (check(TokenType::IDENTIFIER)) {
        node->name = consume().text;
        if (powers.isLoaded(node->name)) {
            node->type = NodeType::INSPECT_COMMAND;
            node->op = Op::INSPECT_COMMAND;
        } else {
            node->type = NodeType::INSPECT_VAR;
            node->op = Op::INSPECT_VAR;
        }
    } else if (check(TokenType::CHAIN_N)) {
        node->type = NodeType::INSPECT_CHAIN;
        node->op = Op::INSPECT_CHAIN;
        node->name = consume().text;
    }
    // Anything else stays a default node; the token is left for the next statement.
    if (check(TokenType::SEMICOLON)) consume();
    return node;
}

// const -> 'const' name '=' comparison
ASTNode* Parser::parseConst() {
    Token keyword = consume();
    if (check(TokenType::CHAIN_N)) {
        report(INVALID_SYNTAX, keyword.line, " Chains cannot be declared as const");
        while (!atEnd() && !check(TokenType::SEMICOLON)) consume();
        return nullptr;
    }
    Token name = consume(TokenType::IDENTIFIER, "Expected name after const");
    consume(TokenType::ASSIGN, " Expected '=' after variable name");
    ASTNode* node = makeNode(NodeType::OPERATION, 0);
    node->op = Op::STORE;
    node->name = name.text;
    node->isConst = true;
    node->left = parseComparison();
    return node;
}

// attach -> 'attach' string [ 'as' name ]
ASTNode* Parser::parseAttach() {
    int32_t line = consume().line;
    Token path = consume(TokenType::STRING, "Expected file path after 'attach'");
    ASTNode* node = makeNode(NodeType::ATTACH, line);
    node->name = path.text;
    if (check(TokenType::AS)) {
        consume();
        node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected alias name after 'as'").text);
    }
    return node;
}

// include -> 'include' string [ ('only' | 'except') name { ',' name } ]
ASTNode* Parser::parseInclude() {
    int32_t line = consume().line;
    Token path = consume(TokenType::STRING, "Expected file path after 'include'");
    ASTNode* node = makeNode(NodeType::INCLUDE, line);
    node->name = path.text;
    node->valueType = ValueType::String;
    if (check(TokenType::ONLY) || check(TokenType::EXCEPT)) {
        node->stringValue = check(TokenType::ONLY) ? "only" : "except";
        consume();
        node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected name after '" + node->stringValue + "'").text);
        while (check(TokenType::COMMA)) {
            consume();
            node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected name after ','").text);
        }
    }
    return node;
}

ASTNode* Parser::parseDealias() {
    int32_t line = consume().line;
    ASTNode* node = makeNode(NodeType::DEALIAS, line);
    node->name = consume(TokenType::IDENTIFIER, "Expected variable name after 'dealias'").text;
    return node;
}

// ---- Chains -------------------------------------------------------------

ASTNode* Parser::parseChainStatement() {
    Token chain = consume();
    if (check(TokenType::LBRACKET)) return parseChainIndexAssign(chain);
    return parseChainDefine(chain);
}

// chain '[' index <any> ( ':' field <any> | <any> ) comparison
// The closing bracket and the '=' are taken unchecked: `a[1) = 2` is a[1] = 2.
ASTNode* Parser::parseChainIndexAssign(const Token& chain) {
    consume(); // '['
    ASTNode* index = parseExpression();
    consume(); // ']'
    ASTNode* node = makeNode(NodeType::CHAIN_INDEX_ASSIGN, chain.line);
    node->name = chain.text;
    node->left = index;
    if (check(TokenType::COLON)) {
        consume();
        node->type = NodeType::CHAIN_INDEX_FIELD_ASSIGN;
        node->names.emplace_back(consume().text);
    }
    consume(); // '='
    node->value = parseComparison();
    return node;
}

// chain:n [ '(' key [ '(' subkey... ')' ] ... ')' ] [ '=' values ]
ASTNode* Parser::parseChainDefine(const Token& chain) {
    ASTNode* node = makeNode(NodeType::CHAIN_DEFINE, chain.line);
    node->name = chain.text;
    if (check(TokenType::LPAREN)) {
        consume();
        while (!atEnd() && !check(TokenType::RPAREN)) {
            std::string key(consume().text);
            if (check(TokenType::LPAREN)) {
                consume();
                while (!atEnd() && !check(TokenType::RPAREN)) {
                    node->names.push_back(key + ":" + std::string(consume().text));
                    if (check(TokenType::COMMA)) consume();
                }
                consume(); // the sub-key list's closing token
            } else {
                node->names.push_back(key);
            }
            if (check(TokenType::COMMA)) consume();
        }
        consume(); // the key list's closing token
    }
    if (check(TokenType::ASSIGN)) {
        consume(TokenType::ASSIGN, "Expected '=' after chain name");
        // Values are flat in args; the machine groups them by the number of keys.
        while (!atEnd() && !check(TokenType::SEMICOLON)) {
            if (check(TokenType::LPAREN)) {
                parseChainValueGroup(node, false);
            } else if (ASTNode* value = parseExpression()) {
                node->args.push_back(value);
            }
            if (!check(TokenType::COMMA)) break;
            consume();
        }
    }
    return node;
}

// '(' values ')' with optional commas; one inner level of parentheses is
// flattened the same way, deeper ones are ordinary parenthesised expressions.
void Parser::parseChainValueGroup(ASTNode* node, bool nested) {
    consume(); // '('
    while (!atEnd() && !check(TokenType::RPAREN)) {
        if (!nested && check(TokenType::LPAREN)) {
            parseChainValueGroup(node, true);
        } else if (ASTNode* value = parseExpression()) {
            node->args.push_back(value);
        }
        if (check(TokenType::COMMA)) consume();
    }
    consume(); // the group's closing token
}

// name:member ( '=' comparison | '(' args ')' | expression )
ASTNode* Parser::parseMemberStatement() {
    if (peekNext().type == TokenType::ASSIGN) {
        Token member = consume();
        consume();
        ASTNode* node = makeNode(NodeType::CHAIN_MEMBER_ASSIGN, member.line);
        node->name = member.text;
        node->left = parseComparison();
        return node;
    }
    if (peekNext().type == TokenType::LPAREN) {
        Token member = consume();
        consume();
        ASTNode* node = makeNode(NodeType::METHOD_CALL, member.line);
        node->name = member.text;
        parseMethodArguments(node);
        return node;
    }
    return parseComparison();
}

void Parser::parseMethodArguments(ASTNode* node) {
    while (!atEnd() && !check(TokenType::RPAREN)) {
        if (ASTNode* argument = parseExpression()) node->args.push_back(argument);
        if (check(TokenType::COMMA)) consume();
    }
    consume(); // the closing token, whatever it is
}

ASTNode* Parser::parseDottedStatement() {
    TokenType after = peekNext().type;
    if (after == TokenType::LBRACKET) return parseChainIndexAssign(consume());
    if (after == TokenType::LPAREN) {
        Token name = consume();
        consume();
        ASTNode* node = makeNode(NodeType::CALL, name.line);
        node->name = name.text;
        parseMethodArguments(node);
        return node;
    }
    if (after == TokenType::ASSIGN) {
        Token name = consume();
        consume();
        ASTNode* node = makeNode(NodeType::OPERATION, 0);
        node->op = Op::STORE;
        node->name = name.text;
        node->left = parseComparison();
        return node;
    }
    return parseComparison();
}

// ---- Statements that start with a name -----------------------------------

// A statement never reaches across a line end to take the first name of the
// next line: two bare words load a power, and x--y is a name range, only when
// the second name is on the line of the word before it.
ASTNode* Parser::parseIdentifierStatement() {
    TokenType after = peekNext().type;
    switch (after) {
    case TokenType::ARROW: return parsePointer(consume());
    case TokenType::COMMA: return parseMultiAssignment();
    case TokenType::MINUS_MINUS:
    case TokenType::PLUS_PLUS: {
        if (after == TokenType::MINUS_MINUS && peekAt(2).type == TokenType::IDENTIFIER &&
            peekAt(2).line == peekNext().line)
            return parseMultiAssignment();
        Token name = consume();
        consume();
        return makeStepStore(name, after == TokenType::PLUS_PLUS ? Op::ADD : Op::SUB, makeIntegerLiteral(1, name.line));
    }
    case TokenType::PLUS_ASSIGN: {
        Token name = consume();
        consume();
        return makeStepStore(name, Op::ADD, parseComparison());
    }
    case TokenType::MINUS_ASSIGN: {
        Token name = consume();
        consume();
        return makeStepStore(name, Op::SUB, parseComparison());
    }
    case TokenType::LBRACKET: return parseIndexedStatement(consume());
    case TokenType::ASSIGN: {
        Token name = consume();
        consume();
        ASTNode* node = makeNode(NodeType::OPERATION, 0);
        node->op = Op::STORE;
        node->name = name.text;
        node->left = check(TokenType::USER_INPUT) ? parseFactor() : parseComparison();
        if (check(TokenType::ALIAS)) {
            consume();
            node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected alias name after 'alias'").text);
        }
        return node;
    }
    case TokenType::IDENTIFIER: {
        if (peekNext().line != peek().line) return parseBareName();
        // Two bare words load a power at once, so that the functions it
        // registers are known to the rest of this unit.
        consume();
        Token power = consume();
        if (!quiet) powers.load(std::string(power.text));
        return nullptr;
    }
    case TokenType::LPAREN: return parseCallStatement(consume());
    default: return parseBareName();
    }
}

ASTNode* Parser::parseBareName() {
    Token name = consume();
    ASTNode* node = makeNode(NodeType::BARE_NAME, name.line);
    node->name = name.text;
    return node;
}

ASTNode* Parser::makeIntegerLiteral(int64_t value, int32_t line) {
    ASTNode* node = makeNode(NodeType::LITERAL, line);
    node->intValue = value;
    return node;
}

// x++ / x-- (amount: the literal 1), x += e, x -= e: a STORE of x op amount.
ASTNode* Parser::makeStepStore(const Token& name, Op op, ASTNode* amount) {
    ASTNode* variable = makeNode(NodeType::VARIABLE, name.line);
    variable->name = name.text;
    ASTNode* operation = makeBinary(op, variable, name.line);
    operation->right = amount;
    ASTNode* store = makeNode(NodeType::OPERATION, name.line);
    store->op = Op::STORE;
    store->name = name.text;
    store->left = operation;
    return store;
}

// name '->' target { ',' target }
ASTNode* Parser::parsePointer(const Token& name) {
    consume(); // '->'
    ASTNode* node = makeNode(NodeType::POINTER, name.line);
    node->name = name.text;
    node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected target variable name after '->'").text);
    while (check(TokenType::COMMA)) {
        consume();
        node->names.emplace_back(consume(TokenType::IDENTIFIER, "Expected target variable name").text);
    }
    return node;
}

// name '[' index <any> ( ':' field ( '(' args ')' | <any> comparison ) | <any> comparison )
ASTNode* Parser::parseIndexedStatement(const Token& name) {
    consume(); // '['
    ASTNode* index = parseExpression();
    consume(); // ']'
    if (!check(TokenType::COLON)) {
        ASTNode* node = makeNode(NodeType::CHAIN_INDEX_ASSIGN, name.line);
        node->name = name.text;
        node->left = index;
        consume(); // '='
        node->value = parseComparison();
        return node;
    }
    consume(); // ':'
    std::string field(consume().text);
    if (check(TokenType::LPAREN)) {
        consume();
        ASTNode* node = makeNode(NodeType::INDEXED_METHOD_CALL, name.line);
        node->name = name.text;
        node->left = index;
        node->names.push_back(field);
        parseMethodArguments(node);
        return node;
    }
    ASTNode* node = makeNode(NodeType::CHAIN_INDEX_FIELD_ASSIGN, name.line);
    node->name = name.text;
    node->left = index;
    node->names.push_back(field);
    consume(); // '='
    node->value = parseComparison();
    return node;
}

// name '(' args ')' [ '[' modifiers ']' ]
ASTNode* Parser::parseCallStatement(const Token& name) {
    consume(); // '('
    ASTNode* call = parseFunctionCall(name);
    call->line = name.line;
    if (check(TokenType::LBRACKET)) {
        consume();
        ASTNode* node = makeNode(NodeType::MODIFIED_CALL, name.line);
        node->name = name.text;
        node->left = call;
        parseNameList(node->names, TokenType::RBRACKET, "Expected modifier name");
        consume(); // the closing token, whatever it is
        return node;
    }
    if (call->type == NodeType::POWER_CALL && !voidPowerFuncs.count(call->name)) {
        // A power call written as a statement prints its result.
        ASTNode* write = makeNode(NodeType::OPERATION, name.line);
        write->op = Op::WRITE;
        write->args.push_back(call);
        write->left = call;
        return write;
    }
    return call;
}

// Called with the name and '(' consumed. A power call wants commas between
// its arguments; a user call takes them as optional separators.
ASTNode* Parser::parseFunctionCall(const Token& name) {
    if (!powers.isFunction(std::string(name.text))) {
        ASTNode* node = makeNode(NodeType::CALL, name.line);
        node->name = name.text;
        parseArgumentList(node);
        consume(); // the closing parenthesis, whatever it is
        return node;
    }
    ASTNode* node = makeNode(NodeType::POWER_CALL, peek().line);
    node->name = name.text;
    while (!atEnd() && !check(TokenType::RPAREN)) {
        if (ASTNode* argument = parseExpression()) node->args.push_back(argument);
        if (!check(TokenType::COMMA)) break;
        consume();
    }
    if (check(TokenType::RPAREN)) consume();
    return node;
}

void Parser::parseNameList(std::vector<std::string>& names, TokenType closing, const std::string& message) {
    while (!atEnd() && !check(closing)) {
        bool isName = check(TokenType::IDENTIFIER);
        // A missing name is reported and its stand-in text ("Error") takes the
        // place, as after any failed consume: `f(a,,b)` has three parameters.
        names.emplace_back(consume(TokenType::IDENTIFIER, message).text);
        // A token that is neither name nor comma is skipped after its one
        // report, so the list always moves on.
        if (!isName && !check(TokenType::COMMA)) consume();
        if (check(TokenType::COMMA)) consume();
    }
}

// ---- Top-level assignment ----------------------------------------------------

ASTNode* Parser::parseTopLevelAssignment() {
    Token name = consume();
    consume(); // `=`
    ASTNode* store = makeNode(NodeType::OPERATION, name.line);
    store->op = Op::STORE;
    store->name = name.text;
    store->left = parseComparison();
    if (check(TokenType::LBRACKET)) {
        consume();
        ASTNode* wrapped = makeNode(NodeType::MODIFIED_CALL, name.line);
        wrapped->name = store->left != nullptr ? store->left->name : std::string();
        wrapped->left = store->left;
        parseNameList(wrapped->names, TokenType::RBRACKET, "Expected modifier name");
        consume(); // the `]`, whatever it is
        store->left = wrapped;
    }
    return store;
}

std::optional<std::string> Parser::parseAliasSuffix() {
    if (!check(TokenType::ALIAS)) return std::nullopt;
    consume();
    return std::string(consume(TokenType::IDENTIFIER).text);
}

// ---- Multi-assignment ------------------------------------------------------

// names '=' values, where names are  name [ '--' name ] { ',' name }  and
// values are  value [ '--' integer ] { ',' value }.
ASTNode* Parser::parseMultiAssignment() {
    std::string firstName(consume(TokenType::IDENTIFIER).text);
    int64_t firstIndex = 0;
    uint64_t rangeSize = 1; // names the leading part gives (the first name alone without a range)
    bool nameRange = check(TokenType::MINUS_MINUS);
    if (nameRange) {
        consume();
        const Token last = consume(TokenType::IDENTIFIER);
        firstIndex = rangeNameIndex(firstName);
        int64_t lastIndex = rangeNameIndex(last.text);
        // Names outside the letter-and-digits form give no range.
        rangeSize = (firstIndex < 0 || lastIndex < 0) ? 0 : rangeCount(firstIndex, lastIndex);
    }
    std::vector<std::string> extraNames;
    while (check(TokenType::COMMA)) {
        consume();
        extraNames.emplace_back(consume(TokenType::IDENTIFIER).text);
    }
    consume(TokenType::ASSIGN, "Expected '=' in multi-assignment");

    ASTNode* firstValue = parseComparison();
    int64_t rangeFirst = 0;
    uint64_t valueRangeSize = firstValue ? 1 : 0; // values made from the first one
    bool valueRange = false;
    if (check(TokenType::MINUS_MINUS) && isIntegerLiteral(firstValue)) {
        consume();
        ASTNode* bound = parseComparison();
        // The bound is meant to be an integer literal; anything else reads as 0.
        int64_t last = isIntegerLiteral(bound) ? bound->intValue : 0;
        rangeFirst = firstValue->intValue;
        valueRangeSize = rangeCount(rangeFirst, last);
        valueRange = true;
    }
    std::vector<ASTNode*> extraValues;
    while (check(TokenType::COMMA)) {
        consume();
        if (ASTNode* value = parseComparison()) extraValues.push_back(value);
    }

    // Counted before anything is built, so that a mismatch costs nothing.
    uint64_t nameCount = rangeSize + extraNames.size();
    uint64_t valueCount = valueRangeSize + extraValues.size();
    bool shared = valueCount == 1 && nameCount > 1;
    if (!shared && nameCount != valueCount) {
        report(INVALID_SYNTAX, 0,
               " Multi-assign count mismatch: " + std::to_string(nameCount) + " variables but " +
                   std::to_string(valueCount) + " values");
        return nullptr;
    }
    if (nameCount > static_cast<uint64_t>(MAX_MULTI_ASSIGN)) {
        report(INVALID_SYNTAX, 0,
               " Multi-assign too large: " + std::to_string(nameCount) + " variables (" +
                   std::to_string(MAX_MULTI_ASSIGN) + " max)");
        return nullptr;
    }

    std::vector<std::string> names;
    if (nameRange) {
        for (uint64_t i = 0; i < rangeSize; ++i) names.push_back(rangeName(firstIndex + static_cast<int64_t>(i)));
    } else {
        names.push_back(firstName);
    }
    names.insert(names.end(), extraNames.begin(), extraNames.end());

    std::vector<ASTNode*> values;
    if (valueRange) {
        for (uint64_t i = 0; i < valueRangeSize; ++i)
            values.push_back(makeIntegerLiteral(rangeFirst + static_cast<int64_t>(i), firstValue->line));
    } else if (firstValue) {
        values.push_back(firstValue);
    }
    values.insert(values.end(), extraValues.begin(), extraValues.end());

    ASTNode* head = nullptr;
    ASTNode* tail = nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASTNode* store = makeNode(NodeType::OPERATION, 0);
        store->op = Op::STORE;
        store->name = names[i];
        store->left = shared ? values.front() : values[i];
        appendStatement(head, tail, store);
    }
    return head;
}

// ---- exe ---------------------------------------------------------------------

// exe '(' ( chain:n | '(' names ')' | name ) ',' comparison [ ',' comparison ] ')'
ASTNode* Parser::parseExeStatement() {
    consume(); // 'exe'
    consume(TokenType::LPAREN, "Expected '(' after exe");
    ASTNode* node = makeNode(NodeType::EXE, peek().line);
    if (check(TokenType::CHAIN_N)) {
        node->name = consume().text;
        node->isChainTarget = true;
    } else if (check(TokenType::LPAREN)) {
        consume();
        parseNameList(node->names, TokenType::RPAREN, "Expected variable name");
        consume(); // the closing token, whatever it is
    } else {
        node->name = consume(TokenType::IDENTIFIER, "Expected variable name").text;
        node->names.push_back(node->name);
    }
    consume(TokenType::COMMA, "Expected ','");
    node->left = parseComparison();
    if (check(TokenType::COMMA)) {
        consume();
        node->condition = parseComparison();
    }
    consume(TokenType::RPAREN, "Expected ')'");
    return node;
}
