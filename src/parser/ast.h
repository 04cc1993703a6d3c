// Syntax tree: one node record for every kind; a kind uses the fields it needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/opcodes.h"
#include "vm/value_type.h"

// X(name, number): the one list of node kinds (39 is never produced).
#define MEROK_NODE_TYPES(X)          \
    X(OPERATION, 0)                  \
    X(LITERAL, 1)                    \
    X(VARIABLE, 2)                   \
    X(IF, 3)                         \
    X(INPUT, 4)                      \
    X(REPEAT_RANGE, 5)               \
    X(REPEAT_WHILE, 6)               \
    X(CLEAR_SCREEN, 7)               \
    X(INSPECT_VAR, 8)                \
    X(INSPECT_COMMAND, 9)            \
    X(ERROR, 10)                     \
    X(POWER_CALL, 11)                \
    X(NEGATE, 12)                    \
    X(FUNC_DEF, 13)                  \
    X(CALL, 14)                      \
    X(RETURN, 15)                    \
    X(CHAIN_DEFINE, 16)              \
    X(CHAIN_REF, 17)                 \
    X(CHAIN_MEMBER, 18)              \
    X(CHAIN_MEMBER_ASSIGN, 19)       \
    X(CHAIN_INDEX, 20)               \
    X(CHAIN_INDEX_ASSIGN, 21)        \
    X(NOT, 22)                       \
    X(BREAK, 23)                     \
    X(CONTINUE, 24)                  \
    X(CHAIN_FUNC_CALL, 25)           \
    X(CHAIN_INDEX_FIELD_ASSIGN, 26)  \
    X(CHAIN_INDEX_FIELD, 27)         \
    X(INSPECT_CHAIN, 28)             \
    X(METHOD_DEF, 29)                \
    X(METHOD_CALL, 30)               \
    X(CHECK, 31)                     \
    X(INDEXED_METHOD_CALL, 32)       \
    X(BARE_NAME, 33)                 \
    X(WRITES, 34)                    \
    X(WHEN, 35)                      \
    X(THEN_CLAUSE, 36)               \
    X(ATTACH, 37)                    \
    X(DEALIAS, 38)                   \
    X(MODIFIER_DEF, 40)              \
    X(MODIFIED_CALL, 41)             \
    X(EXE, 42)                       \
    X(POINTER, 43)                   \
    X(INCLUDE, 44)

enum class NodeType : int32_t {
#define MEROK_NODE_ENUM(name, number) name = number,
    MEROK_NODE_TYPES(MEROK_NODE_ENUM)
#undef MEROK_NODE_ENUM
};

// Name of a node kind ("OPERATION", ...); "?" for a number without a kind.
const char* nodeTypeName(NodeType type);

// What a label of a check statement tests the subject against.
enum class CheckLabel : int32_t {
    Integer, // intValue
    String,  // stringValue
    Range,   // intValue to right->intValue
    Default, // anything (`end:`)
};

struct ASTNode {
    NodeType type = NodeType::LITERAL;
    Op op = Op::ADD;
    ValueType valueType = ValueType::Integer; // LITERAL: Integer, String, Float or Boolean
    CheckLabel label = CheckLabel::Integer;   // a check statement's label (a LITERAL)
    int64_t intValue = 0;
    double floatValue = 0.0;
    int32_t logicValue = 0;
    std::string stringValue;
    std::string name;
    int32_t line = 0;
    bool isConst = false;
    bool isChainTarget = false;
    ASTNode* left = nullptr;
    ASTNode* right = nullptr; // second operand, end of a check range
    ASTNode* condition = nullptr; // IF, REPEAT_WHILE; EXE's filter
    ASTNode* afterBody = nullptr; // MODIFIER_DEF: the after part (body is the before part)
    ASTNode* value = nullptr;     // CHAIN_INDEX_ASSIGN, CHAIN_INDEX_FIELD_ASSIGN: the value stored
    ASTNode* thenBranch = nullptr;
    ASTNode* elseBranch = nullptr;
    std::vector<ASTNode*> args;
    std::string iterator;
    ASTNode* start = nullptr;
    ASTNode* limit = nullptr;
    ASTNode* body = nullptr;
    ASTNode* step = nullptr;
    std::vector<std::string> names;
    // Successor in a statement list (block bodies, the stores of one
    // multi-assignment). Kept apart from `right`, so that an expression
    // statement keeps its right operand.
    ASTNode* next = nullptr;
};

// All nodes of one parser live here and are released together with it, or
// all at once by clear(); nodes may be shared by several parents, so nothing
// is freed through a parent. Nodes come in blocks, and the blocks of a
// cleared arena are used again.
class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena() { clear(); }
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    ASTNode* make();
    // Every node made so far is gone; only a few blocks are kept for reuse.
    void clear();
    std::size_t size() const { return used_; }

private:
    static constexpr std::size_t BLOCK_NODES = 64;
    static constexpr std::size_t BLOCKS_KEPT = 16;
    struct alignas(ASTNode) Slot {
        unsigned char bytes[sizeof(ASTNode)];
    };
    ASTNode* slot(std::size_t index) const;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::size_t used_ = 0; // nodes made since the last clear, the first ones of the blocks
};
