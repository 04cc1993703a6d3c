// TEMPORARY shim until the narrow interface lands (not to be committed)
#pragma once
#include <string_view>
#include "vm/vm.h"
namespace merok {
inline Value pop(MerokVM* vm) { return vm->pop(); }
inline void push(MerokVM* vm, Value v) { vm->push(std::move(v)); }
inline int32_t callLine(MerokVM* vm) { return vm->powerCallLine; }
// Reports at the line of the running power call and pushes nothing itself, so the power still has
// to push its own result.
inline void reportError(MerokVM* vm, int32_t c, const std::string& m) { MerokError::runtime(c, vm->powerCallLine, m); }
inline ValueType typeOf(const Value& v) { return v.type; }
inline bool isUndefined(const Value& v) { return v.undefined; }
inline int64_t integerOf(const Value& v) { return v.intValue; }
inline double floatOf(const Value& v) { return v.floatValue; }
inline int32_t logicOf(const Value& v) { return v.logicValue; }
// The view does not own its characters; sqlite.cpp's text() copies them into a string before using
// them further.
inline std::string_view textOf(const Value& v) { return v.strValue.str(); }
inline std::string toText(const Value& v) { return valueToString(v); }
inline Value makeInteger(int64_t v) { return Value::integer(v); }
inline Value makeFloat(double v) { return Value::floating(v); }
inline Value makeText(std::string v) { return Value::string(std::move(v)); }
inline Value makeBoolean(int32_t v) { return Value::boolean(v); }
inline Value makeUndefined() { return Value::marker(); }
inline bool interrupted(MerokVM*) { return false; }
inline void storeChain(MerokVM* vm, const std::string& n, const std::vector<Value>& v, const std::vector<std::string>& k) { vm->chainStore(n, v, k); }
inline bool readChain(MerokVM* vm, const std::string& name, std::vector<Value>& values, std::vector<std::string>& fields) {
    auto it = vm->chains.find(name);
    // An unknown name leaves both output vectors untouched.
    if (it == vm->chains.end()) return false;
    // Set for both kinds of chain: an empty field list is how bulkinsert recognises a plain chain.
    fields = it->second.fields;
    values.clear();
    if (fields.empty()) { for (int32_t s : it->second.elementSlots) values.push_back(vm->slots[s]); return true; }
    std::string prefix = chainPrefix(name);
    // Rows count from 1 and cells come out row by row: fields a and b over 2 rows give 1:a, 1:b,
    // 2:a, 2:b. A missing cell becomes a marker, so later cells keep their column.
    for (int32_t r = 1; r <= it->second.rows; ++r)
        for (auto& f : fields) { auto b = vm->nameToSlot.find(prefix + std::to_string(r) + ":" + f); values.push_back(b == vm->nameToSlot.end() ? Value::marker() : vm->slots[b->second]); }
    return true;
}
}
