// TEMPORARY shim until the narrow interface lands (not to be committed)
#pragma once
#include "vm/vm.h"
namespace merok {
inline Value pop(MerokVM* vm) { return vm->pop(); }
inline void push(MerokVM* vm, Value v) { vm->push(std::move(v)); }
inline int32_t callLine(MerokVM* vm) { return vm->powerCallLine; }
inline void storeChain(MerokVM* vm, const std::string& n, const std::vector<Value>& v, const std::vector<std::string>& k) { vm->chainStore(n, v, k); }
struct ChainContents { std::vector<std::string> fields; std::vector<Value> values; };
inline bool readChain(MerokVM* vm, const std::string& name, ChainContents& out) {
    auto it = vm->chains.find(name);
    if (it == vm->chains.end()) return false;
    out.fields = it->second.fields;
    out.values.clear();
    if (out.fields.empty()) { for (int32_t s : it->second.elementSlots) out.values.push_back(vm->slots[s]); return true; }
    std::string prefix = chainPrefix(name);
    for (int32_t r = 1; r <= it->second.rows; ++r)
        for (auto& f : out.fields) { auto b = vm->nameToSlot.find(prefix + std::to_string(r) + ":" + f); out.values.push_back(b == vm->nameToSlot.end() ? Value::marker() : vm->slots[b->second]); }
    return true;
}
}
