/*
 * Names node kinds and hands out tree nodes from fixed-size blocks, so a node keeps its address
 * until clear() destroys it.
 */
#include "parser/ast.h"

#include <new>

const char* nodeTypeName(NodeType type) {
    switch (type) {
#define MEROK_NODE_NAME(name, number) \
    case NodeType::name:              \
        return #name;
        MEROK_NODE_TYPES(MEROK_NODE_NAME)
#undef MEROK_NODE_NAME
    }
    return "?";
}

ASTNode* NodeArena::slot(std::size_t index) const {
    return std::launder(reinterpret_cast<ASTNode*>(blocks_[index / BLOCK_NODES][index % BLOCK_NODES].bytes));
}

ASTNode* NodeArena::make() {
    // Node 64 needs block 64 / 64 = 1, added only if one block exists; after clear() the kept
    // blocks already cover the index.
    if (used_ / BLOCK_NODES == blocks_.size()) blocks_.push_back(std::make_unique<Slot[]>(BLOCK_NODES));
    ASTNode* node = new (blocks_[used_ / BLOCK_NODES][used_ % BLOCK_NODES].bytes) ASTNode();
    ++used_;
    return node;
}

void NodeArena::clear() {
    for (std::size_t i = 0; i < used_; ++i) slot(i)->~ASTNode();
    used_ = 0;
    if (blocks_.size() > BLOCKS_KEPT) blocks_.resize(BLOCKS_KEPT);
}
