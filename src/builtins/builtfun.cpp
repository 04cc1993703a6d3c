#include "builtins/builtfun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "vm/vm.h"

namespace {

// Element slots are checked on every read: a slot number that is not one of
// the machine's reads as an empty value instead of memory outside the array.
const Value& elementValue(const MerokVM& vm, int32_t slot) {
    static const Value none;
    return slot >= 0 && slot < SLOT_COUNT ? vm.slots[slot] : none;
}

// Looks a chain up; an unknown name is reported (and pushed as a marker when
// the function has a result).
ChainInfo* findChain(MerokVM& vm, const std::string& name, bool pushesResult) {
    auto it = vm.chains.find(name);
    if (it != vm.chains.end()) return &it->second;
    vm.reporter.runtime(CHAIN_NOT_FOUND, 0, name);
    if (pushesResult) vm.push(Value::marker());
    return nullptr;
}

// Sum, average, maximum and minimum see a Float as its float payload and
// everything else as its integer payload (a String or Boolean is normally 0).
double numericView(const Value& v) {
    return v.type == ValueType::Float ? v.floatValue : static_cast<double>(v.intValue);
}

// The sort order is decided by a's type alone: b's field of the same name is
// compared whatever b is, and booleans, pointers and files are never less.
bool sortsBefore(const Value& a, const Value& b) {
    switch (a.type) {
    case ValueType::Integer: return a.intValue < b.intValue;
    case ValueType::Float: return a.floatValue < b.floatValue;
    case ValueType::String: return a.strValue.str() < b.strValue.str();
    default: return false;
    }
}

// Bottom-up merge sort. It only ever indexes inside `items`, whatever the
// comparison answers, so chains of mixed types (where the order is not a
// consistent one) cannot send it out of bounds; equal elements keep their order.
template <class Less>
void mergeSort(std::vector<int32_t>& items, Less less) {
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<int32_t> merged(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) merged[out++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) merged[out++] = items[i++];
            while (j < hi) merged[out++] = items[j++];
        }
        items.swap(merged);
    }
}

// "%f": six decimals, not trimmed (join and unique keys, unlike printing).
std::string fixedText(double d) { return std::to_string(d); }

// The text key unique() compares: values of different types meet as text.
std::string uniqueKey(const Value& v) {
    switch (v.type) {
    case ValueType::Integer: return std::to_string(v.intValue);
    case ValueType::Float: return fixedText(v.floatValue);
    case ValueType::String: return v.strValue.str();
    default: return std::string();
    }
}

// contains/indexOf: same type and equal payload; booleans, pointers and files
// never match, and NaN never equals anything.
bool matches(const Value& element, const Value& v) {
    if (element.type != v.type) return false;
    switch (v.type) {
    case ValueType::Integer: return element.intValue == v.intValue;
    case ValueType::String: return element.strValue == v.strValue;
    case ValueType::Float: return element.floatValue == v.floatValue;
    default: return false;
    }
}

// Position (from 1) of the first match, or -1.
int64_t firstMatch(const MerokVM& vm, const ChainInfo& chain, const Value& v) {
    for (size_t k = 0; k < chain.elementSlots.size(); ++k)
        if (matches(elementValue(vm, chain.elementSlots[k]), v)) return static_cast<int64_t>(k) + 1;
    return -1;
}

// The integer result of sum() is the double sum cut toward zero; a sum beyond
// the 64-bit range saturates instead of being an undefined conversion.
int64_t truncatedSum(double sum) {
    if (std::isnan(sum)) return 0;
    if (sum >= 9223372036854775807.0) return INT64_MAX;
    if (sum <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(sum);
}

double sumOf(const MerokVM& vm, const ChainInfo& chain, bool& anyFloat) {
    double sum = 0.0;
    anyFloat = false;
    for (int32_t slot : chain.elementSlots) {
        const Value& v = elementValue(vm, slot);
        if (v.type == ValueType::Float) anyFloat = true;
        sum += numericView(v);
    }
    return sum;
}

// The chain sum, avg, cmax and cmin read. An unknown or empty chain is
// reported and leaves a marker for the result; null then.
ChainInfo* aggregatedChain(MerokVM& vm, const std::string& name, const char* word) {
    ChainInfo* chain = findChain(vm, name, true);
    if (chain != nullptr && chain->elementSlots.empty()) {
        vm.reporter.runtime(INVALID_OPERATION, 0, std::string(word) + "() on empty chain '" + name + "'");
        vm.push(Value::marker());
        return nullptr;
    }
    return chain;
}

// cmax and cmin: the first element wins ties; the result keeps its own type.
void pushExtreme(MerokVM& vm, const std::string& name, const char* word, bool wantMax) {
    ChainInfo* chain = aggregatedChain(vm, name, word);
    if (!chain) return;
    Value best = elementValue(vm, chain->elementSlots.front());
    for (int32_t slot : chain->elementSlots) {
        const Value& v = elementValue(vm, slot);
        const double candidate = numericView(v), current = numericView(best);
        if (wantMax ? candidate > current : candidate < current) best = v;
    }
    vm.push(std::move(best));
}

} // namespace

// A pointer's text is "0x" and the slot number in hexadecimal; -1 when the
// text designates no slot of the machine.
int32_t BuiltinFunctions::pointedSlot(const std::string& text) {
    size_t pos = text.compare(0, 2, "0x") == 0 ? 2 : 0;
    if (pos >= text.size()) return -1;
    int64_t slot = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        slot = slot * 16 + digit;
        if (slot >= SLOT_COUNT) return -1;
    }
    return static_cast<int32_t>(slot);
}

std::string BuiltinFunctions::pointerText(int32_t slot) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(slot));
    return text;
}

void BuiltinFunctions::chainLen(MerokVM& vm, const std::string& name) {
    auto it = vm.chains.find(name);
    vm.push(Value::integer(it == vm.chains.end() ? 0 : it->second.length));
}

namespace {

// A chain of Integers that fit in 32 bits (the usual one) sorts its numbers
// instead of reading two slots at every comparison: each element becomes one
// 64-bit word, its number (offset to be unsigned) above its position, so that
// an in-place sort of the words gives the same order as the merge sort, by
// value with equal elements kept in their order. False, with nothing
// changed, for any other chain.
bool sortSmallIntegers(const MerokVM& vm, std::vector<int32_t>& slots) {
    if (slots.size() > UINT32_MAX) return false;
    std::vector<uint64_t> keyed;
    keyed.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Value& v = elementValue(vm, slots[i]);
        if (v.type != ValueType::Integer || v.intValue < INT32_MIN || v.intValue > INT32_MAX) return false;
        const uint64_t number = static_cast<uint64_t>(v.intValue - static_cast<int64_t>(INT32_MIN));
        keyed.push_back(number << 32 | static_cast<uint64_t>(i));
    }
    std::sort(keyed.begin(), keyed.end());
    const std::vector<int32_t> before = slots;
    for (std::size_t k = 0; k < keyed.size(); ++k) slots[k] = before[static_cast<std::size_t>(keyed[k] & UINT32_MAX)];
    return true;
}

} // namespace

void BuiltinFunctions::chainSort(MerokVM& vm, const std::string& name) {
    ChainInfo* chain = findChain(vm, name, false);
    if (!chain) return;
    if (sortSmallIntegers(vm, chain->elementSlots)) return;
    mergeSort(chain->elementSlots, [&vm](int32_t a, int32_t b) {
        return sortsBefore(elementValue(vm, a), elementValue(vm, b));
    });
}

void BuiltinFunctions::chainReverse(MerokVM& vm, const std::string& name) {
    ChainInfo* chain = findChain(vm, name, false);
    if (!chain) return;
    std::reverse(chain->elementSlots.begin(), chain->elementSlots.end());
}

void BuiltinFunctions::chainMerge(MerokVM& vm, const std::string& first, const std::string& second,
                                  int32_t line) {
    ChainInfo* target = findChain(vm, first, false);
    if (!target) return;
    ChainInfo* source = findChain(vm, second, false);
    if (!source) return;
    // Elements share slots, so only merging grows a chain past the slot count:
    // a chain merged with itself doubles each time, until the host gives out.
    if (target->elementSlots.size() + source->elementSlots.size() > MAX_CHAIN_ELEMENTS) {
        vm.reporter.runtime(INVALID_OPERATION, line, " Chain too large");
        return;
    }
    // Copied first: merging a chain with itself doubles it.
    const std::vector<int32_t> added = source->elementSlots;
    target->elementSlots.insert(target->elementSlots.end(), added.begin(), added.end());
    addToCounter(target->length, static_cast<int64_t>(added.size()));
}

void BuiltinFunctions::chainUnique(MerokVM& vm, const std::string& name) {
    ChainInfo* chain = findChain(vm, name, false);
    if (!chain) return;
    std::unordered_set<std::string> seen;
    std::vector<int32_t> kept;
    for (int32_t slot : chain->elementSlots)
        if (seen.insert(uniqueKey(elementValue(vm, slot))).second) kept.push_back(slot);
    chain->elementSlots = std::move(kept);
    chain->length = 0;
    addToCounter(chain->length, static_cast<int64_t>(chain->elementSlots.size()));
}

void BuiltinFunctions::chainSum(MerokVM& vm, const std::string& name) {
    ChainInfo* chain = aggregatedChain(vm, name, "sum");
    if (!chain) return;
    bool anyFloat = false;
    const double sum = sumOf(vm, *chain, anyFloat);
    vm.push(anyFloat ? Value::floating(sum) : Value::integer(truncatedSum(sum)));
}

void BuiltinFunctions::chainAvg(MerokVM& vm, const std::string& name) {
    ChainInfo* chain = aggregatedChain(vm, name, "avg");
    if (!chain) return;
    bool anyFloat = false;
    const double sum = sumOf(vm, *chain, anyFloat);
    vm.push(Value::floating(sum / static_cast<double>(chain->elementSlots.size())));
}

void BuiltinFunctions::chainMax(MerokVM& vm, const std::string& name) { pushExtreme(vm, name, "cmax", true); }
void BuiltinFunctions::chainMin(MerokVM& vm, const std::string& name) { pushExtreme(vm, name, "cmin", false); }

void BuiltinFunctions::chainContains(MerokVM& vm, const std::string& name, const Value& v) {
    ChainInfo* chain = findChain(vm, name, true);
    if (!chain) return;
    vm.push(Value::boolean(firstMatch(vm, *chain, v) > 0 ? 1 : 0));
}

void BuiltinFunctions::chainIndexOf(MerokVM& vm, const std::string& name, const Value& v) {
    ChainInfo* chain = findChain(vm, name, true);
    if (!chain) return;
    vm.push(Value::integer(firstMatch(vm, *chain, v)));
}

void BuiltinFunctions::chainJoin(MerokVM& vm, const std::string& name, const std::string& separator) {
    ChainInfo* chain = findChain(vm, name, true);
    if (!chain) return;
    std::string text;
    const size_t n = chain->elementSlots.size();
    for (size_t k = 0; k < n; ++k) {
        const Value& v = elementValue(vm, chain->elementSlots[k]);
        switch (v.type) {
        case ValueType::Integer: text += std::to_string(v.intValue); break;
        case ValueType::String: text += v.strValue.str(); break;
        case ValueType::Float: text += fixedText(v.floatValue); break;
        default: break; // booleans, pointers and files add no text, only their separator
        }
        if (k + 1 < n) text += separator;
    }
    vm.push(Value::string(std::move(text)));
}

void BuiltinFunctions::val(MerokVM& vm, Value v) {
    if (v.type != ValueType::Pointer) {
        vm.push(std::move(v));
        return;
    }
    const int32_t slot = pointedSlot(v.strValue.str());
    // A pointer to nothing yields an undefined marker, like any failed lookup.
    vm.push(slot < 0 ? Value::marker() : vm.slots[slot]);
}

void runChainBuiltin(MerokVM& vm, const Instruction& in) {
    if (in.op == Op::CHAIN_MERGE) {
        const NamePair& chains = vm.program->pair(in.operand);
        BuiltinFunctions::chainMerge(vm, chains.first, chains.second, in.line);
        return;
    }
    const std::string& name = vm.stringConstant(in.operand);
    switch (in.op) {
    case Op::CHAIN_LEN: BuiltinFunctions::chainLen(vm, name); break;
    case Op::CHAIN_SORT: BuiltinFunctions::chainSort(vm, name); break;
    case Op::CHAIN_UNIQUE: BuiltinFunctions::chainUnique(vm, name); break;
    case Op::CHAIN_SUM: BuiltinFunctions::chainSum(vm, name); break;
    case Op::CHAIN_AVG: BuiltinFunctions::chainAvg(vm, name); break;
    case Op::CHAIN_MAX: BuiltinFunctions::chainMax(vm, name); break;
    case Op::CHAIN_MIN: BuiltinFunctions::chainMin(vm, name); break;
    case Op::CHAIN_CONTAINS: BuiltinFunctions::chainContains(vm, name, vm.pop()); break;
    case Op::CHAIN_INDEX_OF: BuiltinFunctions::chainIndexOf(vm, name, vm.pop()); break;
    case Op::CHAIN_REVERSE: BuiltinFunctions::chainReverse(vm, name); break;
    case Op::CHAIN_JOIN: {
        const Value separator = vm.pop();
        BuiltinFunctions::chainJoin(vm, name,
                                    separator.type == ValueType::String ? separator.strValue.str() : ",");
        break;
    }
    default: break;
    }
}
