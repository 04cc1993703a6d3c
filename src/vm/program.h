// A compiled program as a value: the code, the tables its operands index, and
// the function and modifier records the compiler filled for the machine.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "vm/instruction.h"

// A user function or chain method. Keyed by "name_arity", or "chain:n:method".
struct FunctionEntry {
    int32_t address = 0;             // first instruction of the body
    std::vector<std::string> params; // parameter names; their number is the arity
    std::vector<int32_t> paramSlots; // offset of each parameter from the frame base
    int32_t localCount = 0;          // local slots the body uses
};

// A modifier: addresses of its before and after parts (negative = missing).
struct ModifierEntry {
    int32_t beforeAddress = -1;
    int32_t afterAddress = -1;
};

// The two parts of a MODIFIER_HOOK's operand2.
constexpr int32_t MODIFIER_BEFORE = 0;
constexpr int32_t MODIFIER_AFTER = 1;

// Ordered: an arity mismatch reports the first entry of the name in table order.
using FunctionTable = std::map<std::string, FunctionEntry>;
using ModifierTable = std::unordered_map<std::string, ModifierEntry>;

// Two names one instruction works on (a chain and a second chain, field or
// method; an alias and its target; a chain and its element variable).
struct NamePair {
    std::string first;
    std::string second;
};

// A name with a list of names: a chain and its keys, a source and its followers.
struct NameList {
    std::string name;
    std::vector<std::string> items;
};

// A call of a user function: its table key ("name_arity"), and the name and
// argument count that a call no function answers is reported with.
struct CallSite {
    std::string key;
    std::string name;
    int64_t arity = 0;
};

struct Program {
    std::vector<Instruction> code;
    std::vector<std::string> stringConstants; // appended to, never searched
    std::vector<double> floatConstants;
    std::vector<int64_t> intConstants;
    std::vector<std::string> names; // the variable names of LOAD, STORE and HINT_WRITE
    std::vector<NamePair> pairs;
    std::vector<NameList> lists;
    std::vector<CallSite> calls;
    FunctionTable functions;
    ModifierTable modifiers;
    // An alias or follower was ever made: the machine then resolves names of
    // variable accesses at run time as well.
    bool usesAliases = false;

    // The entries of the tables; an index outside a table reads an empty entry.
    const std::string& stringConstant(int32_t index) const { return entry(stringConstants, index); }
    double floatConstant(int32_t index) const { return entry(floatConstants, index); }
    int64_t intConstant(int32_t index) const { return entry(intConstants, index); }
    const std::string& name(int32_t index) const { return entry(names, index); }
    const NamePair& pair(int32_t index) const { return entry(pairs, index); }
    const NameList& list(int32_t index) const { return entry(lists, index); }
    const CallSite& call(int32_t index) const { return entry(calls, index); }

    // A program with nothing in it: what a unit that must not run yields, and
    // what the machine holds between runs.
    static const Program& empty() {
        static const Program none;
        return none;
    }

private:
    template <typename T>
    static const T& entry(const std::vector<T>& table, int32_t index) {
        static const T none{};
        if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return none;
        return table[static_cast<std::size_t>(index)];
    }
};
