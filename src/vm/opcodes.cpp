/*
 * Maps opcode numbers to names through a switch generated from MEROK_OPCODES.
 */
#include "vm/opcodes.h"

const char* opcodeName(int32_t opcode) {
    switch (opcode) {
#define MEROK_OPCODE_NAME(name, number, ...) \
    case number:                             \
        return #name;
        MEROK_OPCODES(MEROK_OPCODE_NAME)
#undef MEROK_OPCODE_NAME
    }
    // Gaps such as 14 match no case.
    return nullptr;
}
