#include "parser/ast.h"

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
