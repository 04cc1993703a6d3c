#include "parser/ast.h"

#include <algorithm>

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

ASTNode* NodeArena::make() {
    std::size_t block = used_ / BLOCK_NODES;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique<ASTNode[]>(BLOCK_NODES));
    return &blocks_[block][used_++ % BLOCK_NODES];
}

// A node handed out again must be as new, so the used ones are reset here
// (which also lets go of their texts and lists).
void NodeArena::clear() {
    if (blocks_.size() > BLOCKS_KEPT) blocks_.resize(BLOCKS_KEPT);
    std::size_t kept = std::min(used_, blocks_.size() * BLOCK_NODES);
    for (std::size_t i = 0; i < kept; ++i) blocks_[i / BLOCK_NODES][i % BLOCK_NODES] = ASTNode{};
    used_ = 0;
}
