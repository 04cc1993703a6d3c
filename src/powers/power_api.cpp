// The functions of merok/power.h: everything a power does to the machine
// goes through here, so the machine and Value can change shape without a
// power's source changing. The executable exports these symbols; powers bind
// to them when they are loaded.
#include "merok/power.h"

#include "diag/error.h"
#include "platform/interrupt.h"
#include "powers/power_manager.h"
#include "vm/vm.h"

namespace merok {

ValueType typeOf(const Value& v) { return v.type; }
bool isUndefined(const Value& v) { return v.undefined; }
bool isNumber(const Value& v) {
    return !v.undefined && (v.type == ValueType::Integer || v.type == ValueType::Float);
}
int64_t integerOf(const Value& v) { return v.intValue; }
double floatOf(const Value& v) { return v.floatValue; }
double numberOf(const Value& v) {
    return v.type == ValueType::Float ? v.floatValue : static_cast<double>(v.intValue);
}
int32_t logicOf(const Value& v) { return v.logicValue; }
std::string_view textOf(const Value& v) { return v.strValue.str(); }
std::string toText(const Value& v) {
    return hostSide(std::string(), [&] { return valueToString(v); });
}

Value makeInteger(int64_t v) { return Value::integer(v); }
Value makeFloat(double v) { return Value::floating(v); }
Value makeText(std::string text) {
    return hostSide(Value::marker(), [&] { return Value::string(Str(std::move(text))); });
}
Value makeBoolean(int32_t logic) { return Value::boolean(logic); }
Value makeUndefined() { return Value::marker(); }

Value pop(MerokVM* vm) { return vm->stack.empty() ? Value::marker() : vm->pop(); }
void push(MerokVM* vm, Value v) { vm->push(std::move(v)); }
int32_t callLine(MerokVM* vm) { return vm->powerCallLine; }

void reportError(MerokVM* vm, int32_t code, const std::string& message) {
    hostSide([&] { vm->reporter.runtime(code, vm->powerCallLine, message); });
}

void storeChain(MerokVM* vm, const std::string& name, const std::vector<Value>& values,
                const std::vector<std::string>& keys) {
    hostSide([&] { vm->chainStore(name, values, keys); });
}

namespace {

bool readChainValues(MerokVM* vm, const std::string& name, std::vector<Value>& values,
                     std::vector<std::string>& keys) {
    values.clear();
    keys.clear();
    auto it = vm->chains.find(name);
    if (it == vm->chains.end()) return false;
    const ChainInfo& chain = it->second;
    if (chain.fields.empty()) {
        for (int32_t slot : chain.elementSlots) {
            const Value* v = slot >= 0 && slot < SLOT_COUNT ? &vm->slots[static_cast<size_t>(slot)] : nullptr;
            values.push_back(v ? *v : Value::marker());
        }
        return true;
    }
    // Record fields are reached by name, as the script reaches them.
    keys = chain.fields;
    const std::string prefix = chainPrefix(name);
    std::string field;
    for (int32_t row = 1; row <= chain.rows; ++row) {
        for (const std::string& key : keys) {
            field = prefix;
            field += std::to_string(row);
            field += ':';
            field += key;
            auto bound = vm->nameToSlot.find(field);
            const bool inRange = bound != vm->nameToSlot.end() && bound->second >= 0 && bound->second < SLOT_COUNT;
            values.push_back(inRange ? vm->slots[static_cast<size_t>(bound->second)] : Value::marker());
        }
    }
    return true;
}

} // namespace

bool readChain(MerokVM* vm, const std::string& name, std::vector<Value>& values,
               std::vector<std::string>& keys) {
    return hostSide(false, [&] { return readChainValues(vm, name, values, keys); });
}

const std::vector<std::string>& scriptArguments(MerokVM* vm) { return vm->scriptArguments; }

// Ctrl+C while a shell entry runs; the machine stops the run at its next
// jump back or call after the power returns.
bool interrupted(MerokVM* vm) {
    (void)vm;
    return platform::interruptPending();
}

void quit(MerokVM* vm, int32_t status) {
    vm->quitStatus = static_cast<int32_t>(static_cast<uint32_t>(status) & 0xFFu);
    vm->leaveGuardForStop();
    vm->stopRun();
}

} // namespace merok
