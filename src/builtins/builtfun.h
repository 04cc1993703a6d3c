// BuiltinFunctions: the language's fixed functions over whole chains (len,
// sort, merge, unique, sum, avg, cmax, cmin, contains, indexOf, reverse, join)
// and the pointer follower val. Each takes the machine first, reads the chain's
// elementSlots list, and pushes at most one result on the operand stack.
#pragma once
#include <string>

#include "vm/value.h"

class MerokVM;
struct Instruction;

// CHAIN_LEN ... CHAIN_JOIN: the built-in named by the opcode on the chain the
// instruction names.
void runChainBuiltin(MerokVM& vm, const Instruction& in);
// Installs the handlers of the built-ins (chains, val, adr, JSON) on a machine.
void installBuiltins(MerokVM& vm);

class BuiltinFunctions {
public:
    BuiltinFunctions() = delete;

    // Integer length (elements or rows); 0, silently, for an unknown chain.
    static void chainLen(MerokVM& vm, const std::string& name);
    // Ascending by the element's own type; only elementSlots is reordered.
    static void chainSort(MerokVM& vm, const std::string& name);
    // Appends second's element slots to first: both chains then share them. A
    // merge that would take first past MAX_CHAIN_ELEMENTS is refused.
    static void chainMerge(MerokVM& vm, const std::string& first, const std::string& second, int32_t line);
    // Keeps the first element of every text key; length becomes the kept count.
    static void chainUnique(MerokVM& vm, const std::string& name);
    static void chainSum(MerokVM& vm, const std::string& name);
    static void chainAvg(MerokVM& vm, const std::string& name);
    static void chainMax(MerokVM& vm, const std::string& name);
    static void chainMin(MerokVM& vm, const std::string& name);
    static void chainContains(MerokVM& vm, const std::string& name, const Value& v);
    static void chainIndexOf(MerokVM& vm, const std::string& name, const Value& v);
    static void chainReverse(MerokVM& vm, const std::string& name);
    static void chainJoin(MerokVM& vm, const std::string& name, const std::string& separator);

    // Pushes the value a Pointer designates, or v itself when it is no pointer.
    static void val(MerokVM& vm, Value v);

    // A pointer's text is "0x" and the slot number in lower-case hexadecimal.
    static std::string pointerText(int32_t slot);
    // The slot a pointer's text designates (an optional "0x" accepted), or -1
    // when it designates no slot of the machine.
    static int32_t pointedSlot(const std::string& text);

    // ---- JSON (builtins/json.cpp).
    // Pushes text re-indented by four spaces a level; malformed text is
    // reported and pushed as an empty String marked undefined.
    static void jsonPretty(MerokVM& vm, const std::string& text);
};
