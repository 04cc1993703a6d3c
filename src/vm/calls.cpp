// Calls and returns: user functions, chain methods and modifier parts, each run
// in a call frame whose window of slots lies above the caller's.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interrupt.h"
#include "powers/power_manager.h"
#include "vm/vm.h"

namespace {

constexpr const char* RECURSION_STOP = "Stack overflow : infinite recursion detected";
constexpr const char* MEMORY_STOP = "Stack overflow : memory limit exceeded";
constexpr const char* MODIFIER_STOP = "Stack overflow in modifier";

const FunctionEntry* findFunction(const MerokVM& vm, const std::string& key) {
    if (!vm.functions) return nullptr;
    auto it = vm.functions->find(key);
    return it == vm.functions->end() ? nullptr : &it->second;
}

// Where a new frame's window begins: above the top frame's window, and never
// below slotTop, so that slots a call bound to names are not reused as locals.
int32_t nextFrameBase(const MerokVM& vm) {
    if (vm.frames.empty()) return vm.slotTop;
    return std::max(vm.frames.back().baseSlot + FRAME_WINDOW, vm.slotTop);
}

// Gives back the slots the calls held; slots bound to names during the calls stay.
void restoreSlotTop(MerokVM& vm, int32_t savedSlotTop) {
    vm.slotTop = std::max(savedSlotTop, vm.keptSlotTop);
}

// A stack overflow ends the run and is printed even inside a guarded block
// (leaveGuardForStop). The call stack is emptied and every
// window returned, so the next run (the next shell entry) starts with the
// slots it had before the calls.
void unwindCalls(MerokVM& vm) {
    if (!vm.frames.empty()) {
        restoreSlotTop(vm, vm.frames.front().savedSlotTop);
        vm.frames.clear();
    }
    vm.stopRun();
}

void stopOverflow(MerokVM& vm, int32_t line, const char* text) {
    vm.leaveGuardForStop();
    MerokError::runtime(INVALID_OPERATION, line, text);
    unwindCalls(vm);
}

int64_t paramOffset(const FunctionEntry& e, size_t i) {
    return i < e.paramSlots.size() ? e.paramSlots[i] : static_cast<int64_t>(i);
}

// The two limits every call frame shares, plus the guard that the parameter
// slots lie inside the slot array. Stops the run when a limit is hit.
bool frameFits(MerokVM& vm, int32_t base, const FunctionEntry& e, int32_t line) {
    if (base > MAX_FRAME_BASE) {
        stopOverflow(vm, line, MEMORY_STOP);
        return false;
    }
    for (size_t i = 0; i < e.params.size(); ++i) {
        int64_t slot = base + paramOffset(e, i);
        if (slot < 0 || slot >= SLOT_COUNT) {
            stopOverflow(vm, line, MEMORY_STOP);
            return false;
        }
    }
    return true;
}

// Moves the arguments (the top values of the stack, the first argument
// deepest) whole into the parameter slots; missing arguments arrive as
// default values, as pop() on an empty stack gives them.
void bindArguments(MerokVM& vm, int32_t base, const FunctionEntry& e) {
    const size_t count = e.params.size();
    const size_t have = vm.stack.size();
    for (size_t i = 0; i < count; ++i) {
        Value& slot = vm.slots[static_cast<size_t>(base + paramOffset(e, i))];
        if (have + i >= count)
            slot = std::move(vm.stack[have - count + i]);
        else
            slot = Value();
        slot.initialized = true;
    }
    vm.stack.resize(have >= count ? have - count : 0);
}

// Binds the arguments, reserves the callee's locals and jumps to its body.
void enterFunction(MerokVM& vm, CallFrame&& frame, const FunctionEntry& e) {
    bindArguments(vm, frame.baseSlot, e);
    int64_t top = frame.baseSlot + static_cast<int64_t>(e.localCount) + LOCAL_HEADROOM;
    vm.slotTop = static_cast<int32_t>(std::clamp<int64_t>(top, frame.baseSlot, SLOT_COUNT));
    vm.frames.push_back(std::move(frame));
    vm.jumpTarget = e.address;
    vm.jumpPending = true;
}

// Pops the top frame and continues at its return address; the frame is
// handed back for the caller to restore what else it saved.
CallFrame leaveFrame(MerokVM& vm) {
    CallFrame frame = std::move(vm.frames.back());
    vm.frames.pop_back();
    restoreSlotTop(vm, frame.savedSlotTop);
    // A return out of the frame that entered a guarded block leaves the block.
    if (vm.inTry && vm.frames.size() < vm.tryFrameDepth) vm.leaveGuardForStop();
    vm.jumpTarget = frame.returnAddress;
    vm.jumpPending = true;
    return frame;
}

void discardArguments(MerokVM& vm, int64_t count) {
    size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, vm.stack.size()));
    vm.stack.resize(vm.stack.size() - n);
}

// The argument count of a call text: what follows its last "_", decimal.
int64_t callArity(std::string_view digits) {
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
    }
    return n;
}

// The first function, in table order, whose key without its arity suffix is name.
const FunctionEntry* firstOfName(const MerokVM& vm, std::string_view name) {
    if (!vm.functions) return nullptr;
    for (const auto& [key, entry] : *vm.functions) {
        size_t underscore = key.rfind('_');
        if (underscore != std::string::npos && std::string_view(key).substr(0, underscore) == name)
            return &entry;
    }
    return nullptr;
}

// The alias of an attached function whose own key is the call text, if any.
const std::string* attachedKey(const MerokVM& vm, const std::string& callText) {
    if (!vm.functions) return nullptr;
    for (const auto& [key, entry] : *vm.functions) {
        size_t dot = key.find('.');
        if (dot != std::string::npos && std::string_view(key).substr(dot + 1) == callText)
            return &key;
    }
    return nullptr;
}

// A call no function of the table answers: the arity message, the hint for a
// function that must be called through its attach alias, or a power call.
// Whatever is reported, the call still has a value: an undefined marker.
void unresolvedCall(MerokVM& vm, const std::string& callText, int32_t line) {
    size_t underscore = callText.rfind('_');
    std::string name = callText.substr(0, underscore);
    int64_t given = underscore == std::string::npos
                        ? 0
                        : callArity(std::string_view(callText).substr(underscore + 1));

    if (const FunctionEntry* known = firstOfName(vm, name)) {
        discardArguments(vm, given);
        MerokError::runtime(INVALID_OPERATION, 0,
                            "'" + name + "' expects " + std::to_string(known->params.size()) +
                                " args, got " + std::to_string(given));
        vm.push(Value::marker());
        return;
    }
    if (const std::string* key = attachedKey(vm, callText)) {
        discardArguments(vm, given);
        std::string alias = key->substr(0, key->find('.'));
        MerokError::runtime(ALIAS_REQUIRED, 0,
                            "'" + name + "' \u2014 use '" + alias + "." + name + "()'");
        vm.push(Value::marker());
        return;
    }
    // A registered power owns the stack: it takes its arguments and leaves its results.
    if (PowerManager::getInstance().hasFunction(callText)) {
        vm.executePowerCall(callText, line);
        return;
    }
    discardArguments(vm, given);
    vm.executePowerCall(callText, line); // reports FUNC_NOT_FOUND
    vm.push(Value::marker());
}

// Method calls share CALL's limits; the method runs with its object as the
// context name, and the frame keeps the caller's for RETURN_VOID.
void callMethod(MerokVM& vm, const FunctionEntry& e, std::string object, int32_t pc,
                int32_t line) {
    if (vm.frames.size() >= static_cast<size_t>(MAX_FRAMES)) {
        stopOverflow(vm, line, RECURSION_STOP);
        return;
    }
    int32_t base = nextFrameBase(vm);
    if (!frameFits(vm, base, e, line)) return;
    CallFrame frame{pc + 1, base, vm.slotTop, std::move(vm.contextName)};
    vm.contextName = std::move(object);
    enterFunction(vm, std::move(frame), e);
}

// The text before and after the first sep; the second part is empty without one.
std::pair<std::string_view, std::string_view> splitFirst(std::string_view text, char sep) {
    size_t at = text.find(sep);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// The function-table key of a method, built in the machine's reused key buffer.
const std::string& methodKey(MerokVM& vm, std::string_view owner, std::string_view method) {
    vm.nameKey.assign(owner).append(":n:").append(method);
    return vm.nameKey;
}

} // namespace

void MerokVM::stopForInterrupt() {
    leaveGuardForStop();
    unwindCalls(*this);
}

const MerokVM::CallTarget& MerokVM::lookUpCallSite(int32_t index) {
    CallTarget found;
    found.lookedUp = true;
    found.entry = findFunction(*this, stringConstant(index));
    if (const FunctionEntry* e = found.entry; e && e->paramSlots.size() == e->params.size()) {
        found.direct = true;
        for (size_t i = 0; i < e->paramSlots.size(); ++i) {
            found.lowestParam = i == 0 ? e->paramSlots[i] : std::min(found.lowestParam, e->paramSlots[i]);
            found.highestParam = i == 0 ? e->paramSlots[i] : std::max(found.highestParam, e->paramSlots[i]);
        }
    }
    // An index outside the table (a hand-built program) is looked up every time.
    static CallTarget uncached;
    if (index < 0 || static_cast<size_t>(index) >= callTargets.size()) return uncached = found;
    return callTargets[static_cast<size_t>(index)] = found;
}

void MerokVM::opCall(const Instruction& in, int32_t pc) {
    if (platform::interruptPending()) [[unlikely]] {
        stopForInterrupt();
        return;
    }
    if (frames.size() >= static_cast<size_t>(MAX_FRAMES)) {
        stopOverflow(*this, in.operand2, RECURSION_STOP);
        return;
    }
    const FunctionEntry* e = callTarget(in.operand);
    if (!e) {
        unresolvedCall(*this, stringConstant(in.operand), in.operand2);
        return;
    }
    int32_t base = nextFrameBase(*this);
    if (!frameFits(*this, base, *e, in.operand2)) return;
    enterFunction(*this, CallFrame{pc + 1, base, slotTop, std::string()}, *e);
}

// RETURN leaves contextName as the callee left it; RETURN_VOID restores the
// caller's. Methods that end with a value therefore keep their object as context.
void MerokVM::opReturn(int32_t) {
    Value result = pop();
    if (!frames.empty()) leaveFrame(*this);
    push(std::move(result));
}

void MerokVM::opReturnVoid(int32_t) {
    if (frames.empty()) return;
    contextName = std::move(leaveFrame(*this).contextName);
}

void MerokVM::opMethodCall(const Instruction& in, int32_t pc) {
    auto [object, method] = splitFirst(stringConstant(in.operand), ':');
    // car2 is an object of the type car: its methods are car's.
    std::string_view type = object.substr(0, object.find_last_not_of("0123456789") + 1);
    const std::string& key = methodKey(*this, type, method);
    const FunctionEntry* e = findFunction(*this, key);
    if (!e) {
        // Printed directly, so it shows inside a guarded block too.
        MerokError::plain(MerokError::Kind::Runtime, "Method '" + key + "' not found.");
        return;
    }
    callMethod(*this, *e, std::string(object), pc, in.operand2);
}

void MerokVM::opMethodCallIndexed(const Instruction& in, int32_t pc) {
    Value index = pop();
    auto [prefix, method] = splitFirst(stringConstant(in.operand), '|');
    const std::string& key = methodKey(*this, prefix, method);
    const FunctionEntry* e = findFunction(*this, key);
    if (!e) {
        MerokError::runtime(INVALID_OPERATION, in.operand2, " Method '" + key + "' not found");
        return;
    }
    callMethod(*this, *e, std::string(prefix) + std::to_string(index.intValue), pc, in.operand2);
}

void MerokVM::opModifierHook(const Instruction& in, int32_t pc) {
    const std::string& text = stringConstant(in.operand);
    size_t underscore = text.rfind('_');
    auto it = modifiers.find(text.substr(0, underscore));
    if (it == modifiers.end()) return;
    bool before = underscore != std::string::npos &&
                  text.compare(underscore + 1, std::string::npos, "before") == 0;
    int32_t address = before ? it->second.beforeAddress : it->second.afterAddress;
    if (address < 0) return;

    int32_t base = nextFrameBase(*this);
    if (base > MAX_FRAME_BASE) {
        stopOverflow(*this, 0, MODIFIER_STOP);
        return;
    }
    // Modifier parts use global slots only; the window just keeps later frames apart.
    frames.push_back(CallFrame{pc + 1, base, slotTop, contextName});
    slotTop = base + FRAME_WINDOW;
    jumpTarget = address;
    jumpPending = true;
}
