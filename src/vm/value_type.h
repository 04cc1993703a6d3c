// The kinds of value the language has; also the kind of a literal in the tree.
#pragma once
#include <cstdint>

// One byte, so that the type and the three flags share one word with
// logicValue and a Value stays at 32 bytes (four words) on the stack and in
// every slot.
enum class ValueType : uint8_t {
    Integer = 0,
    String = 1,
    Float = 2,
    Boolean = 3,
    Pointer = 4,
    File = 5,
};
