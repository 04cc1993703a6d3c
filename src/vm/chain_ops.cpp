// The chain opcodes: declaring and extending chains, printing, element and
// field access by generated name, and named definitions. The built-in calls
// over whole chains are builtins/'s.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <new>

#include "vm/vm.h"

namespace {

using NameKind = MerokVM::NameKind;

// text is P; field is the field of an ElementField access (empty otherwise).
void buildName(std::string& out, NameKind kind, const std::string& text, const std::string& field,
               int64_t index) {
    out.clear();
    switch (kind) {
    case NameKind::Element:
        out += text;
        appendDecimal(out, index);
        break;
    case NameKind::ElementField:
        out.append(text, 0, std::min(text.find(':'), text.size()));
        appendDecimal(out, index);
        out += ':';
        out += field;
        break;
    case NameKind::FieldKey:
        out += text;
        if (text.find(':') == std::string::npos) {
            out += ':';
            out += text;
        }
        break;
    case NameKind::Whole:
        out += text;
        break;
    }
}

// The slot bound to the name an access designates, or -1 when the name is
// unbound or bound outside the slots. The cache holds pointers to nameToSlot's
// entries, so a name rebound since (unique followed by new elements, an
// UNALIAS) is seen at once; only a missing name is looked up every time.
int32_t boundSlot(MerokVM& vm, NameKind kind, int32_t operand, const std::string& text, int64_t index,
                  const std::string& field = std::string()) {
    if (const int32_t* known = vm.knownBinding(kind, operand, index)) return isSlot(*known) ? *known : -1;
    buildName(vm.elementKey, kind, text, field, index);
    auto it = vm.nameToSlot.find(vm.elementKey);
    if (it == vm.nameToSlot.end()) return -1;
    if (!vm.filledElementBindings) {
        // Zero pages: a line is a page of memory only once a line there is filled.
        void* lines = std::calloc(MerokVM::BINDING_LINES, sizeof(MerokVM::ElementBinding));
        if (!lines) throw std::bad_alloc();
        vm.filledElementBindings.reset(static_cast<MerokVM::ElementBinding*>(lines));
        vm.elementBindings = vm.filledElementBindings.get();
    }
    vm.elementBindings[MerokVM::bindingLine(operand, index)] =
        MerokVM::ElementBinding{vm.runNumber, index, &it->second, operand, kind};
    return isSlot(it->second) ? it->second : -1;
}

// The slot to store into: the bound one, or a new one bound to the name.
// -1 when the slots are exhausted (allocSlot has reported it; the run ends).
int32_t slotForStore(MerokVM& vm, NameKind kind, int32_t operand, const std::string& text, int64_t index,
                     bool& created, const std::string& field = std::string()) {
    created = false;
    int32_t slot = boundSlot(vm, kind, operand, text, index, field);
    if (slot >= 0) return slot;
    buildName(vm.elementKey, kind, text, field, index);
    slot = vm.allocSlot(vm.elementKey);
    if (!isSlot(slot)) {
        vm.stopRun();
        return -1;
    }
    created = true;
    return slot;
}

// The element reads take their index from the top of the stack and leave the
// element in its place, saving a pop and a push on the hot path. An empty
// stack reads as index 0, as pop() would give.
int64_t takeIndex(const MerokVM& vm) { return vm.stack.empty() ? 0 : vm.stack.back().intValue; }

void replaceIndex(MerokVM& vm, const Value& v) {
    if (vm.stack.empty()) vm.push(v);
    else vm.stack.back() = v;
}

void writeSlot(MerokVM& vm, int32_t slot, Value&& v) { MerokVM::storeElement(vm.slots[slot], v); }

// The values a counted opcode consumes, first pushed first. A count larger
// than the stack reads empty values for the missing bottom ones, as pop()
// does; no more of them are made than could ever be stored.
std::vector<Value> popCountedValues(MerokVM& vm, std::size_t rowWidth) {
    const int64_t n = vm.pop().intValue;
    if (n <= 0) return {};
    const uint64_t wanted = static_cast<uint64_t>(n);
    const std::size_t fromStack = static_cast<std::size_t>(std::min<uint64_t>(wanted, vm.stack.size()));
    const uint64_t cap = static_cast<uint64_t>(SLOT_COUNT) + 2 * std::max<std::size_t>(rowWidth, 1);
    std::vector<Value> values(static_cast<std::size_t>(std::min<uint64_t>(wanted - fromStack, cap)));
    auto first = vm.stack.end() - static_cast<std::ptrdiff_t>(fromStack);
    values.insert(values.end(), std::make_move_iterator(first), std::make_move_iterator(vm.stack.end()));
    vm.stack.erase(first, vm.stack.end());
    return values;
}

} // namespace

void MerokVM::opChainDefine(const Instruction& in) {
    const NameList& definition = program->list(in.operand);
    const std::vector<Value> values = popCountedValues(*this, definition.items.size());
    chainStore(definition.name, values, definition.items);
}

void MerokVM::opChainReassign(const Instruction& in) {
    const std::string& name = stringConstant(in.operand);
    auto it = chains.find(name);
    const std::vector<std::string> keys = it == chains.end() ? std::vector<std::string>() : it->second.fields;
    const std::vector<Value> values = popCountedValues(*this, keys.size());
    if (it == chains.end()) {
        reporter.runtime(INVALID_OPERATION, in.line, " Chain '" + name + "' not defined");
        return;
    }
    chainStore(name, values, keys);
}

void MerokVM::opChainPrint(const Instruction& in) { chainPrint(stringConstant(in.operand)); }

void MerokVM::opDefineNamed(const Instruction& in) {
    Value v = pop();
    bool created = false;
    const int32_t slot = slotForStore(*this, NameKind::Whole, in.operand, stringConstant(in.operand), 0, created);
    if (slot >= 0) writeSlot(*this, slot, std::move(v));
}

void MerokVM::opChainGetField(const Instruction& in) {
    const std::string& text = stringConstant(in.operand);
    const int32_t slot = boundSlot(*this, NameKind::FieldKey, in.operand, text, 0);
    if (slot >= 0) {
        push(slots[slot]);
        return;
    }
    buildName(elementKey, NameKind::FieldKey, text, std::string(), 0);
    reporter.runtime(INVALID_OPERATION, in.line, "Field '" + elementKey + "' not found");
    push(Value::marker());
}

void MerokVM::opChainGetIndex(const Instruction& in) {
    const int64_t index = takeIndex(*this);
    const std::string& prefix = stringConstant(in.operand);
    const int32_t slot = boundSlot(*this, NameKind::Element, in.operand, prefix, index);
    if (slot >= 0) {
        replaceIndex(*this, slots[slot]);
        return;
    }
    reporter.runtime(INVALID_OPERATION, in.line,
                        "Index '" + std::to_string(index) + "' out of bounds for chain '" + prefix + "'");
    replaceIndex(*this, Value::marker());
}

// A new element joins the chain named by the prefix (up to its first colon)
// when there is one; otherwise it is a lone named slot.
void MerokVM::opChainSetIndex(const Instruction& in) {
    const int64_t index = takeIndex(*this);
    if (!stack.empty()) stack.pop_back();
    Value v = pop();
    const std::string& prefix = stringConstant(in.operand);
    bool created = false;
    const int32_t slot = slotForStore(*this, NameKind::Element, in.operand, prefix, index, created);
    if (slot < 0) return;
    if (created) {
        auto it = chains.find(chainPrefix(prefix));
        if (it != chains.end()) {
            ChainInfo& chain = it->second;
            chain.elementSlots.push_back(slot);
            addToCounter(chain.length, 1);
        }
    }
    writeSlot(*this, slot, std::move(v));
}

void MerokVM::opChainSetIndexField(const Instruction& in) {
    const int64_t index = pop().intValue;
    Value v = pop();
    const NamePair& access = program->pair(in.operand);
    bool created = false;
    const int32_t slot =
        slotForStore(*this, NameKind::ElementField, in.operand, access.first, index, created, access.second);
    if (slot >= 0) writeSlot(*this, slot, std::move(v));
}

void MerokVM::opChainGetIndexField(const Instruction& in) {
    const int64_t index = takeIndex(*this);
    const NamePair& access = program->pair(in.operand);
    const int32_t slot = boundSlot(*this, NameKind::ElementField, in.operand, access.first, index, access.second);
    if (slot >= 0) {
        replaceIndex(*this, slots[slot]);
        return;
    }
    buildName(elementKey, NameKind::ElementField, access.first, access.second, index);
    reporter.runtime(INVALID_OPERATION, in.line, " Field '" + elementKey + "' not found");
    replaceIndex(*this, Value::marker());
}
