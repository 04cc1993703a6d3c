// The lenient recursive-descent parser over the token list of one unit.
//
// Lenient means: a syntax error is reported at once and parsing goes on with
// whatever was built. Only some errors also raise `hadError`, which stops the
// unit from running.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diag/error.h"
#include "lexer/lexer.h"
#include "lexer/token.h"
#include "parser/ast.h"
#include "parser/power_names.h"

class Parser {
public:
    // A parser over a token list that knows no powers and reports through a
    // reporter of its own (tests, tools).
    explicit Parser(const std::vector<Token>& tokens);
    // A parser over a token list that loads and recognises the session's
    // powers and reports through the session's reporter.
    Parser(const std::vector<Token>& tokens, PowerNames& powers, Reporter& reporter);
    // The same, reading its tokens from the lexer as it goes, holding only
    // the few it still looks at.
    Parser(Lexer& lexer, PowerNames& powers, Reporter& reporter);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Token cursor. peek() past the end yields END_OF_INPUT with line 0;
    // consume() never moves past the final END_OF_INPUT. A reference that
    // peek() returns stays good for a few tokens more (KEEP_BEHIND).
    const Token& peek() const;
    const Token& peekNext() const; // the token after the current one
    const Token& peekAt(std::size_t offset) const; // offset 0 = peek()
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
    // name '=' comparison [ '[' modifiers ']' ]: the assignment form of the top
    // level, a STORE whose left is the value (wrapped in a MODIFIED_CALL with
    // modifiers). Its suffix [ 'alias' name ] is read by parseAliasSuffix.
    ASTNode* parseTopLevelAssignment();
    // The alias's name; nothing without the suffix. A token that is no name
    // is reported, and its stand-in text is the alias then.
    std::optional<std::string> parseAliasSuffix();
    ASTNode* parseFunctionCall(const Token& name);

    // Blocks and control flow.
    void parseBlock(ASTNode*& head);
    void skipBlock();
    ASTNode* parseIfStatement();
    ASTNode* parseIfRung();
    ASTNode* parseRepeatStatement();
    ASTNode* parseWhenStatement();
    ASTNode* parseCheckStatement();
    ASTNode* parseCheckBody();

    // Definitions.
    ASTNode* parseFuncDef();
    ASTNode* parseModifierDef();
    ASTNode* parseMethodDef();

    // How many block statements and definitions (if, repeat, check, when,
    // functions, modifiers, chain methods) are still open where the text
    // ends: 0 for a text that is complete. The text is only looked at:
    // nothing is reported and no power is loaded.
    static int blocksLeftOpen(const std::vector<Token>& tokens);

    static const std::set<std::string> voidPowerFuncs;
    // Words that are always CALL nodes, even when a power registered the
    // name: the address built-ins and the file operations.
    static const std::set<std::string, std::less<>>& builtinCallWords();
    static const std::set<TokenType> invalidAfterCondition;

    PowerNames& powers;
    std::unique_ptr<Reporter> ownReporter; // set only without a session's reporter
    Reporter& reporter;
    std::size_t current = 0; // counted from the first token of the unit
    bool hadError = false;
    NodeArena arena;

    // Nesting guard: deeply nested input must not overflow the C++ stack.
    // Expression factors, statements and else-if links share one count.
    static constexpr int MAX_DEPTH = 200;
    int depth = 0;
    // Set once the nesting cap was hit: the rest of the unit is abandoned and
    // the reports of the unwinding callers are not printed.
    bool nestingAborted = false;
    // Set for a parse that only looks (blocksLeftOpen): no reports, no powers loaded.
    bool quiet = false;

private:
    Parser(const std::vector<Token>* tokens, Lexer* source, PowerNames& powers, Reporter* sessionReporter);
    // Where the tokens come from: a list, or a lexer read as the cursor moves.
    const std::vector<Token>* list = nullptr;
    Lexer* lexer = nullptr;
    // The tokens read and still kept, numbers windowStart to windowEnd - 1,
    // token i in slot i % ringSize of the last ring. A slot takes a new token
    // only once the cursor is KEEP_BEHIND past the old one and no pin holds
    // it. When a pin holds a whole ring, the next ring is twice as large and
    // the old ones are kept: tokens never change, so a reference into an old
    // ring stays good.
    mutable std::vector<std::unique_ptr<Token[]>> rings;
    mutable std::size_t ringSize = 0; // a power of two
    mutable std::size_t windowStart = 0;
    mutable std::size_t windowEnd = 0;
    mutable bool sourceDone = false; // the list or the lexer has no more tokens
    std::size_t pinnedFrom = SIZE_MAX;
    static constexpr std::size_t KEEP_BEHIND = 16;
    static constexpr std::size_t FIRST_RING = 1024;
    Token* slot(std::size_t index) const { return &rings.back()[index & (ringSize - 1)]; }
    // Reads tokens until number `index` is in the window or the source ends.
    void fill(std::size_t index) const;
    void makeRoom() const;
    // The token at `index`, or nullptr past the end of the source.
    const Token* tokenAt(std::size_t index) const;
    void skipToEnd();

    // Keeps the tokens from the cursor on while it lives (an if's condition,
    // whose text its report quotes).
    struct TokenPin {
        explicit TokenPin(Parser& parser) : parser(parser), saved(parser.pinnedFrom) {
            if (parser.current < parser.pinnedFrom) parser.pinnedFrom = parser.current;
        }
        ~TokenPin() { parser.pinnedFrom = saved; }
        TokenPin(const TokenPin&) = delete;
        TokenPin& operator=(const TokenPin&) = delete;
        Parser& parser;
        std::size_t saved;
    };

    // Every parser diagnostic goes through here (to the reporter's syntax).
    void report(ErrCode code, int32_t line, const std::string& detail);
    // Enters one nesting level; false (after reporting once) when the cap is hit.
    bool enterNesting();

    // Keeps `depth` balanced on every way out of a nesting level.
    struct NestingScope {
        explicit NestingScope(Parser& parser) : parser(parser), entered(parser.enterNesting()) {}
        ~NestingScope() { --parser.depth; }
        NestingScope(const NestingScope&) = delete;
        NestingScope& operator=(const NestingScope&) = delete;
        Parser& parser;
        bool entered;
    };

    // One block statement or definition, from its keyword until its closer
    // is taken. One that the end of input reaches first is left open, and
    // blocksOpenAtEnd keeps how many were open around it then.
    struct BlockScope {
        explicit BlockScope(Parser& parser);
        ~BlockScope();
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;
        Parser& parser;
        BlockScope* outer;
        bool closed = false;
    };
    BlockScope* innermostBlock = nullptr;
    int openBlocks = 0;
    int blocksOpenAtEnd = 0;
    // The closer just taken belongs to the innermost open block (an else-if
    // shares its if's).
    void closeInnermostBlock();

    // Statement lists are linked through `next`; appending follows a chain
    // already hanging off the statement (the stores of a multi-assignment).
    static void appendStatement(ASTNode*& head, ASTNode*& tail, ASTNode* statement);
    // Reads statements into a list until one of the stop kinds (or the end);
    // statements that yield no node are skipped.
    ASTNode* parseStatementList(std::initializer_list<TokenType> stops);
    bool checkAny(std::initializer_list<TokenType> kinds) const;

    // Expression helpers.
    ASTNode* makeBinary(Op op, ASTNode* left, int32_t line);
    ASTNode* parseIdentifierFactor(const Token& name);
    ASTNode* parseChainIndex(const Token& name); // at '['
    ASTNode* parseChainFunctionCall(const Token& function);
    void parseArgumentList(ASTNode* node); // commas optional, until ')' or the end

    // Statement helpers.
    ASTNode* parseWrite();
    ASTNode* parseWrites();
    ASTNode* parseInfo();
    ASTNode* parseConst();
    ASTNode* parseAttach();
    ASTNode* parseInclude();
    ASTNode* parseDealias();
    ASTNode* parseChainStatement();
    ASTNode* parseChainIndexAssign(const Token& chain); // at '['
    ASTNode* parseChainDefine(const Token& chain);
    void parseChainValueGroup(ASTNode* node, bool nested); // at '('
    ASTNode* parseMemberStatement();
    ASTNode* parseDottedStatement();
    ASTNode* parseIdentifierStatement();
    ASTNode* parseBareName(); // the name alone
    ASTNode* parseIndexedStatement(const Token& name); // at '['
    ASTNode* parseCallStatement(const Token& name);    // at '('
    ASTNode* parsePointer(const Token& name);          // at '->'
    ASTNode* makeIntegerLiteral(int64_t value, int32_t line);
    ASTNode* makeStepStore(const Token& name, Op op, ASTNode* amount);
    void parseMethodArguments(ASTNode* node); // until ')' or the end, closing token consumed
    // A name list up to `closing` (not consumed): names, optional commas. A
    // missing name is reported and the stand-in "Error" listed; a token that
    // is neither name nor comma is then skipped.
    void parseNameList(std::vector<std::string>& names, TokenType closing, const std::string& message);

    // Block helpers.
    ASTNode* repeatErrorPath(int32_t line);
    bool isValidCondition(const ASTNode* condition) const;
    std::string conditionText(std::size_t from) const;
    ASTNode* parseRepeatRange(int32_t line);
    ASTNode* parseRepeatWhile(int32_t line);
    ASTNode* parseCheckCase();
    bool parseThenClause(ASTNode* when, int32_t whenLine); // false: the when is finished
};
