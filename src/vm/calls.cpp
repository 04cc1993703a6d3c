// Calls and returns: user functions, chain methods and modifier parts, each run
// in a call frame whose window of slots lies above the caller's.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interrupt.h"
#include "vm/vm.h"

namespace {

constexpr const char* RECURSION_STOP = "Stack overflow : infinite recursion detected";
constexpr const char* MEMORY_STOP = "Stack overflow : memory limit exceeded";
constexpr const char* MODIFIER_STOP = "Stack overflow in modifier";

const FunctionEntry* findFunction(const MerokVM& vm, const std::string& key) {
    auto it = vm.functions().find(key);
    return it == vm.functions().end() ? nullptr : &it->second;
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
        vm.popFramesTo(0);
    }
    vm.stopRun();
}

void stopOverflow(MerokVM& vm, int32_t line, const char* text) {
    vm.leaveGuardForStop();
    vm.reporter.runtime(INVALID_OPERATION, line, text);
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

// Binds the arguments, reserves the callee's locals and jumps to its body
// (the frame is on the frame stack already).
void enterFunction(MerokVM& vm, const FunctionEntry& e) {
    const int32_t base = vm.frames.back().baseSlot;
    bindArguments(vm, base, e);
    int64_t top = base + static_cast<int64_t>(e.localCount) + LOCAL_HEADROOM;
    vm.slotTop = static_cast<int32_t>(std::clamp<int64_t>(top, base, SLOT_COUNT));
    vm.jumpTarget = e.address;
    vm.jumpPending = true;
}

// Pops the top frame and continues at its return address; the context it
// saved is handed back (empty when none).
std::string leaveFrame(MerokVM& vm) {
    const CallFrame frame = vm.frames.back();
    std::string context = vm.popFrame();
    restoreSlotTop(vm, frame.savedSlotTop);
    // A return out of the frame that entered a guarded block leaves the block.
    if (vm.inTry && vm.frames.size() < vm.tryFrameDepth) vm.leaveGuardForStop();
    vm.jumpTarget = frame.returnAddress;
    vm.jumpPending = true;
    return context;
}

void discardArguments(MerokVM& vm, int64_t count) {
    size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, vm.stack.size()));
    vm.stack.resize(vm.stack.size() - n);
}

// The first function, in table order, whose key without its arity suffix is name.
const FunctionEntry* firstOfName(const MerokVM& vm, std::string_view name) {
    for (const auto& [key, entry] : vm.functions()) {
        size_t underscore = key.rfind('_');
        if (underscore != std::string::npos && std::string_view(key).substr(0, underscore) == name)
            return &entry;
    }
    return nullptr;
}

// The alias of an attached function whose own key is the call text, if any.
const std::string* attachedKey(const MerokVM& vm, const std::string& callText) {
    for (const auto& [key, entry] : vm.functions()) {
        size_t dot = key.find('.');
        if (dot != std::string::npos && std::string_view(key).substr(dot + 1) == callText)
            return &key;
    }
    return nullptr;
}

// A call no function of the table answers: the arity message, the hint for a
// function that must be called through its attach alias, or a power call.
// Whatever is reported, the call still has a value: an undefined marker.
void unresolvedCall(MerokVM& vm, const CallSite& call, int32_t line) {
    const std::string& callText = call.key;
    const std::string& name = call.name;
    const int64_t given = call.arity;

    if (const FunctionEntry* known = firstOfName(vm, name)) {
        discardArguments(vm, given);
        vm.reporter.runtime(INVALID_OPERATION, 0,
                            "'" + name + "' expects " + std::to_string(known->params.size()) +
                                " args, got " + std::to_string(given));
        vm.push(Value::marker());
        return;
    }
    if (const std::string* key = attachedKey(vm, callText)) {
        discardArguments(vm, given);
        std::string alias = key->substr(0, key->find('.'));
        vm.reporter.runtime(ALIAS_REQUIRED, 0,
                            "'" + name + "' \u2014 use '" + alias + "." + name + "()'");
        vm.push(Value::marker());
        return;
    }
    // A registered power owns the stack: it takes its arguments and leaves its results.
    if (vm.callPower(callText, line)) return;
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
    vm.pushFrameSavingContext(CallFrame{pc + 1, base, vm.slotTop}, std::move(vm.contextName));
    vm.contextName = std::move(object);
    enterFunction(vm, e);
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
    found.entry = findFunction(*this, program->call(index).key);
    if (const FunctionEntry* e = found.entry;
        e && e->paramSlots.size() == e->params.size() && e->paramSlots.size() <= static_cast<size_t>(SLOT_COUNT)) {
        found.direct = true;
        found.arity = static_cast<int32_t>(e->paramSlots.size());
        int64_t lowest = 0;
        int64_t highest = MAX_FRAME_BASE;
        for (const int32_t offset : e->paramSlots) {
            lowest = std::max<int64_t>(lowest, -static_cast<int64_t>(offset));
            highest = std::min<int64_t>(highest, SLOT_COUNT - 1 - static_cast<int64_t>(offset));
        }
        found.lowestBase = static_cast<int32_t>(lowest);
        found.highestBase = static_cast<int32_t>(std::max<int64_t>(highest, -1));
    }
    // An index outside the table (a hand-built program) is looked up every time.
    if (index < 0 || static_cast<size_t>(index) >= callTargets.size()) return uncachedTarget = found;
    return callTargets[static_cast<size_t>(index)] = found;
}

void MerokVM::opCall(const Instruction& in, int32_t pc) {
    if (platform::interruptPending()) [[unlikely]] {
        stopForInterrupt();
        return;
    }
    if (frames.size() >= static_cast<size_t>(MAX_FRAMES)) {
        stopOverflow(*this, in.line, RECURSION_STOP);
        return;
    }
    const FunctionEntry* e = callTarget(in.operand);
    if (!e) {
        unresolvedCall(*this, program->call(in.operand), in.line);
        return;
    }
    int32_t base = nextFrameBase(*this);
    if (!frameFits(*this, base, *e, in.line)) return;
    frames.push_back(CallFrame{pc + 1, base, slotTop});
    enterFunction(*this, *e);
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
    contextName = leaveFrame(*this);
}

void MerokVM::opMethodCall(const Instruction& in, int32_t pc) {
    const NamePair& names = program->pair(in.operand);
    const std::string_view object = names.first;
    const std::string_view method = names.second;
    // car2 is an object of the type car: its methods are car's.
    std::string_view type = object.substr(0, object.find_last_not_of("0123456789") + 1);
    const std::string& key = methodKey(*this, type, method);
    const FunctionEntry* e = findFunction(*this, key);
    if (!e) {
        // Printed directly, so it shows inside a guarded block too.
        reporter.plain(MerokError::Kind::Runtime, "Method '" + key + "' not found.");
        return;
    }
    callMethod(*this, *e, std::string(object), pc, in.line);
}

void MerokVM::opMethodCallIndexed(const Instruction& in, int32_t pc) {
    Value index = pop();
    const NamePair& names = program->pair(in.operand);
    const std::string& prefix = names.first;
    const std::string& key = methodKey(*this, prefix, names.second);
    const FunctionEntry* e = findFunction(*this, key);
    if (!e) {
        reporter.runtime(INVALID_OPERATION, in.line, " Method '" + key + "' not found");
        return;
    }
    callMethod(*this, *e, prefix + std::to_string(index.intValue), pc, in.line);
}

void MerokVM::opModifierHook(const Instruction& in, int32_t pc) {
    auto it = program->modifiers.find(stringConstant(in.operand));
    if (it == program->modifiers.end()) return;
    int32_t address = in.operand2 == MODIFIER_BEFORE ? it->second.beforeAddress : it->second.afterAddress;
    if (address < 0) return;

    int32_t base = nextFrameBase(*this);
    if (base > MAX_FRAME_BASE) {
        stopOverflow(*this, 0, MODIFIER_STOP);
        return;
    }
    // Modifier parts use global slots only; the window just keeps later frames apart.
    pushFrameSavingContext(CallFrame{pc + 1, base, slotTop}, contextName);
    slotTop = base + FRAME_WINDOW;
    jumpTarget = address;
    jumpPending = true;
}

// ---- Powers.

bool MerokVM::callPower(const std::string& name, int32_t line) {
    powerCallLine = line;
    return powerCaller != nullptr && powerCaller(*this, name, powerContext);
}

void MerokVM::executePowerCall(const std::string& name, int32_t line) {
    if (callPower(name, line)) return;
    // "sqrt_2" (a CALL falling back to a power) is reported as "sqrt".
    std::string reported = name;
    auto underscore = name.rfind('_');
    if (underscore != std::string::npos && underscore + 1 < name.size() &&
        name.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
        reported = name.substr(0, underscore);
    reporter.runtime(FUNC_NOT_FOUND, line, reported);
}
