#include "vm/chains.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "diag/colour.h"
#include "vm/vm.h"

std::string chainPrefix(const std::string& name) {
    auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

void addToCounter(int32_t& counter, int64_t added) {
    const int64_t sum = static_cast<int64_t>(counter) + added;
    counter = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

namespace {

// Chain storage words the limit its own way; the once-per-run flag is the
// one allocSlot uses, so whichever hits the limit first speaks for both.
void reportChainLimit(MerokVM& vm) {
    if (!vm.memoryLimitReported)
        vm.reporter.runtime(INVALID_OPERATION, 0, "Memory limit exceeded (20000 variables/chain elements max)");
    vm.memoryLimitReported = true;
}

bool slotsLeft(const MerokVM& vm, size_t needed) {
    return vm.slotTop >= 0 && static_cast<int64_t>(vm.slotTop) + static_cast<int64_t>(needed) <= SLOT_COUNT;
}

// Binding copies every field of the value (flags included) and marks the slot assigned.
void bindElement(MerokVM& vm, int32_t slot, const std::string& name, const Value& v) {
    vm.slots[slot] = v;
    vm.slots[slot].initialized = true;
    vm.bindName(name, slot);
}

// Plain elements are numbered on from the size of elementSlots, not from
// length: after merge or unique the two differ, and a new element may then
// take over a name an older slot had.
int32_t storeElements(MerokVM& vm, ChainInfo& chain, const std::string& prefix,
                      const std::vector<Value>& values) {
    std::string name = prefix;
    size_t number = chain.elementSlots.size();
    int32_t added = 0;
    for (const Value& v : values) {
        if (!slotsLeft(vm, 1)) {
            reportChainLimit(vm);
            break;
        }
        const int32_t slot = vm.slotTop;
        name.resize(prefix.size());
        name += std::to_string(++number);
        bindElement(vm, slot, name, v);
        chain.elementSlots.push_back(slot);
        ++vm.slotTop;
        ++added;
    }
    return added;
}

// Record rows take one slot per key, bound to prefix + row + ":" + key; a row
// is stored whole or not at all, and values that do not fill a row are dropped.
int32_t storeRows(MerokVM& vm, ChainInfo& chain, const std::string& prefix, const std::vector<Value>& values,
                  const std::vector<std::string>& fields) {
    const size_t width = fields.size();
    const size_t rowCount = values.size() / width;
    std::string name;
    int32_t stored = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        if (!slotsLeft(vm, width)) {
            reportChainLimit(vm);
            break;
        }
        const std::string row = prefix + std::to_string(static_cast<int64_t>(chain.rows) + 1 + r) + ":";
        for (size_t j = 0; j < width; ++j) {
            name = row;
            name += fields[j];
            bindElement(vm, vm.slotTop + static_cast<int32_t>(j), name, values[r * width + j]);
        }
        vm.slotTop += static_cast<int32_t>(width);
        ++stored;
    }
    return stored;
}

void appendText(std::string& out, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: out += std::to_string(v.intValue); break;
    case ValueType::String: out += v.strValue.str(); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    case ValueType::Boolean: out += logicWord(v.logicValue, "FALSE"); break;
    default: break; // pointers and files print nothing, but keep their separator
    }
}

} // namespace

void MerokVM::chainStore(const std::string& name, const std::vector<Value>& values,
                         const std::vector<std::string>& fields) {
    auto [it, created] = chains.try_emplace(name);
    ChainInfo& chain = it->second;
    if (created) {
        chain.firstSlot = slotTop;
        chain.fields = fields;
    }
    if (values.empty()) return;
    const std::string prefix = chainPrefix(name);
    if (fields.empty()) {
        const int32_t added = storeElements(*this, chain, prefix, values);
        addToCounter(chain.length, added);
        return;
    }
    const int32_t stored = storeRows(*this, chain, prefix, values, fields);
    addToCounter(chain.length, stored);
    chain.rows += stored;
    if (&chain.fields != &fields) chain.fields = fields;
}

void MerokVM::chainPrint(const std::string& name) {
    auto it = chains.find(name);
    if (it == chains.end()) {
        reporter.runtime(INVALID_OPERATION, 0, " Chain '" + name + "' not found");
        return;
    }
    const std::vector<int32_t>& order = it->second.elementSlots;
    std::string line(colour::green());
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0) line += ' ';
        const int32_t slot = order[k];
        if (slot >= 0 && slot < SLOT_COUNT) appendText(line, slots[slot]);
    }
    line.append(colour::reset()) += '\n';
    std::cout << line;
}
