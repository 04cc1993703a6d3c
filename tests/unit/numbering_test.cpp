// The token kinds, node kinds and opcodes carry numbers fixed by the language.
#include <gtest/gtest.h>

#include <cstring>

#include "lexer/token.h"
#include "parser/ast.h"
#include "vm/opcodes.h"

// Checks chosen numbers and then the length of the list. A kind inserted in the middle moves the
// ones after it, and one added at the end changes the count.
TEST(Numbering, TokenKinds) {
    EXPECT_EQ(static_cast<int>(TokenType::IDENTIFIER), 0);
    EXPECT_EQ(static_cast<int>(TokenType::EQUAL_EQUAL), 18);
    EXPECT_EQ(static_cast<int>(TokenType::END_OF_INPUT), 43);
    EXPECT_EQ(static_cast<int>(TokenType::RESERVED_44), 44);
    EXPECT_EQ(static_cast<int>(TokenType::CHAIN_FUNC), 63);
    EXPECT_EQ(static_cast<int>(TokenType::ARROW), 77);
    int count = 0;
// Expands once for each entry of the list, so count becomes the number of entries.
#define COUNT_TOKEN(name, number) ++count;
    MEROK_TOKEN_TYPES(COUNT_TOKEN)
#undef COUNT_TOKEN
    EXPECT_EQ(count, TOKEN_TYPE_COUNT);
    EXPECT_STREQ(tokenTypeName(TokenType::DOTTED_NAME), "DOTTED_NAME");
}

TEST(Numbering, NodeKinds) {
    EXPECT_EQ(static_cast<int>(NodeType::OPERATION), 0);
    EXPECT_EQ(static_cast<int>(NodeType::DEALIAS), 38);
    EXPECT_EQ(static_cast<int>(NodeType::MODIFIER_DEF), 40);
    EXPECT_EQ(static_cast<int>(NodeType::INCLUDE), 44);
    EXPECT_STREQ(nodeTypeName(NodeType::CHAIN_INDEX_FIELD), "CHAIN_INDEX_FIELD");
    // A new node is a LITERAL with Op::ADD, although the node kind numbered 0 is OPERATION.
    ASTNode fresh;
    EXPECT_EQ(fresh.type, NodeType::LITERAL);
    EXPECT_EQ(fresh.op, Op::ADD);
}

TEST(Numbering, Opcodes) {
    struct Case { Op op; int number; };
    const Case cases[] = {
        {Op::PUSH_INT, 0},      {Op::POW, 13},           {Op::EQ, 19},          {Op::JUMP_IF_FALSE, 29},
        {Op::LOOP_TEST, 31},    {Op::WRITE, 36},         {Op::HALT, 37},        {Op::CALL, 41},
        {Op::HINT_WRITE, 46},   {Op::CHAIN_JOIN, 58},    {Op::CHAIN_DEFINE, 60}, {Op::CHAIN_PRINT, 62},
        {Op::INSPECT_CHAIN, 70}, {Op::METHOD_CALL, 72},  {Op::FILE_CLOSE, 82},  {Op::CASE_RANGE, 87},
        {Op::POP, 89},          {Op::CHAIN_QUERY, 93},   {Op::BIND_LIST, 101},  {Op::JSON_PRETTY, 102},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.op), c.number) << opcodeName(c.number);
    // The gaps in the numbering have no name, and neither do 103, just past the last opcode, and
    // -1. Callers must expect a null pointer.
    for (int none : {14, 15, 16, 17, 18, 30, 40, 61, 71, 81, 88, 103, -1})
        EXPECT_EQ(opcodeName(none), nullptr) << none;
    // The gaps are 14 to 18, 30, 40, 61, 71, 81 and 88, eleven in all, and 103 - 11 = 92.
    int count = 0;
#define COUNT_OPCODE(name, ...) ++count;
    MEROK_OPCODES(COUNT_OPCODE)
#undef COUNT_OPCODE
    EXPECT_EQ(count, 92); // 103 numbers, 11 of them without an opcode
}
