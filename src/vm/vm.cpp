// The machine's construction, its stack and slot primitives, and the opcodes
// that read and write variables, test cases and guard blocks.
#include "vm/vm.h"

#include "platform/interrupt.h"
#include "vm/arithmetic.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iostream>
#include <string_view>

const char* const MEMORY_LIMIT_MESSAGE =
    "Memory limit exceeded (20000 variables/chain elements max). Program stopped.";
const char* const OPERAND_STACK_MESSAGE = " Stack overflow : operand stack limit exceeded";

struct MerokVM::Own {
    GlobalNames globals;
    Reporter reporter;
};

MerokVM::MerokVM() : MerokVM(nullptr, nullptr, std::make_unique<Own>()) {}

MerokVM::MerokVM(GlobalNames& globals, Reporter& reporter) : MerokVM(&globals, &reporter, nullptr) {}

MerokVM::MerokVM(GlobalNames* sessionGlobals, Reporter* sessionReporter, std::unique_ptr<Own> owned)
    : own(std::move(owned)), globals(own ? own->globals : *sessionGlobals),
      reporter(own ? own->reporter : *sessionReporter), program(&Program::empty()), nameToSlot(globals.slotOf),
      slotNames(globals.nameOf), slotTop(globals.nextSlot) {
    reporter.watch(this);
    // Calls nest at most MAX_FRAMES deep; most stay shallow, so the frames
    // start with room for a typical depth and grow only for deep recursion.
    frames.reserve(64);
}

MerokVM::~MerokVM() { reporter.forget(this); }

// A push found the operand stack full: the run ends, with the report printed
// even inside a guarded block, as every stop is.
void MerokVM::stopOperandOverflow() {
    stack.clearOverflow();
    leaveGuardForStop();
    reporter.runtime(INVALID_OPERATION, 0, OPERAND_STACK_MESSAGE);
    stopRun();
}

// ---- Check labels.

// With the flag set, integer labels past 32 bits stand in intConstants
// (CASE_RANGE: both bounds, operand and operand2 being their indices).
bool MerokVM::caseMatches(const Instruction& in, const Value& s) const {
    if (in.op == Op::CASE_STRING) return s.type == ValueType::String && s.strValue.str() == stringConstant(in.operand);
    if (s.type != ValueType::Integer) return false;
    const int64_t low = in.wide ? intConstant(in.operand) : in.operand;
    if (in.op == Op::CASE_INT) return s.intValue == low;
    const int64_t high = in.wide ? intConstant(in.operand2) : in.operand2;
    return low <= s.intValue && s.intValue <= high;
}

// ---- Stack and slots.

Value MerokVM::pop() {
    if (stack.empty()) return Value();
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
}

Value MerokVM::peek() {
    if (stack.empty()) {
        std::cerr << "VM Error: Stack Underflow (peek)\n";
        return Value();
    }
    return stack.back();
}

int32_t MerokVM::reserveSlot(int32_t line) {
    if (slotTop < 0 || slotTop > SLOT_COUNT - 1) {
        // Every caller ends the run when no slot is left.
        leaveGuardForStop();
        if (!memoryLimitReported) {
            memoryLimitReported = true;
            reporter.runtime(INVALID_OPERATION, line, MEMORY_LIMIT_MESSAGE);
        }
        return -1;
    }
    return slotTop++;
}

int32_t MerokVM::slotByName(const std::string& name) {
    if (aliasMode) {
        if (auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
    }
    if (auto bound = nameToSlot.find(name); bound != nameToSlot.end()) return bound->second;
    return allocSlot(name);
}

int32_t MerokVM::allocSlot(const std::string& name) {
    int32_t slot = reserveSlot(0);
    if (slot >= 0 && !name.empty()) bindName(name, slot);
    return slot;
}

// A stop ends the run, so a guarded block around it would never reach its
// handlers: the stop is printed as outside one, and the block is left, so the
// next run does not start inside it.
void MerokVM::leaveGuardForStop() {
    inTry = false;
    errorPending = false;
    errorCode = 0;
}

Value* MerokVM::slotOutOfRange() {
    leaveGuardForStop();
    if (!memoryLimitReported) {
        memoryLimitReported = true;
        reporter.runtime(INVALID_OPERATION, 0, MEMORY_LIMIT_MESSAGE);
    }
    stopRun();
    return nullptr;
}

uint32_t MerokVM::rebind(std::string_view name, int32_t slot) {
    auto [bound, added] = nameToSlot.try_emplace(name, slot);
    if (added || bound->second != slot) {
        bound->second = slot;
        ++bindingsVersion;
    }
    if (slot >= keptSlotTop) keptSlotTop = slot + 1;
    return bound.number();
}

void MerokVM::bindLookupName(std::string_view name, int32_t slot) {
    if (slot >= 0 && slot < SLOT_COUNT) rebind(name, slot);
}

void MerokVM::bindName(std::string_view name, int32_t slot) {
    if (slot >= 0 && slot < SLOT_COUNT) slotNames.show(static_cast<size_t>(slot), rebind(name, slot));
}

MerokVM::ElementBinding* MerokVM::unfilledElementBindings() {
    // Constant-initialised and never written: its pages stay the system's zero page.
    static ElementBinding unfilled[BINDING_LINES];
    return unfilled;
}

std::string_view MerokVM::slotName(int64_t slot) const {
    if (slot < 0 || static_cast<uint64_t>(slot) >= slotNames.size()) return "unknown";
    return slotNames[static_cast<size_t>(slot)];
}

int64_t MerokVM::resolveSlot(const Instruction& in, bool throughNames) const {
    if (in.local && !frames.empty()) return static_cast<int64_t>(in.operand) + frames.back().baseSlot;
    if (throughNames && aliasMode && in.operand2 != NO_NAME) {
        const std::string& name = program->name(in.operand2);
        if (auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
        if (auto bound = nameToSlot.find(name); bound != nameToSlot.end()) return bound->second;
    }
    return in.operand;
}

void MerokVM::enterHandlers() {
    // Leaving for the handlers ends the block: later errors of the run are
    // reported as usual instead of sending execution back into old handlers.
    inTry = false;
    // An error inside a call made in the block: the handlers run in the block's
    // own frame, so the calls in between are left as their returns would.
    if (frames.size() > tryFrameDepth) {
        slotTop = std::max(frames[tryFrameDepth].savedSlotTop, keptSlotTop);
        popFramesTo(tryFrameDepth);
        contextName = tryContext;
    }
    jumpTarget = handlerAddress;
    jumpPending = true;
}

// break or continue to a place outside the guarded block's body, in the
// block's own frame, leaves the block without its TRY_END.
void MerokVM::leaveGuardOnJump(int32_t target) {
    if (frames.size() == tryFrameDepth && (target <= tryStart || target >= handlerAddress)) leaveGuardForStop();
}

void MerokVM::raiseToHandlers(int32_t code, int32_t line, const std::string& detail) {
    const bool guarded = inTry && reporter.watches(this);
    reporter.runtime(code, line, detail);
    if (guarded) enterHandlers();
}

// ---- Variables.

void MerokVM::opLoad(const Instruction& in) {
    if (in.byName) {
        loadByName(in);
        return;
    }
    const int64_t index = resolveSlot(in, true);
    Value* slot = slotAt(index);
    if (!slot) {
        push(Value::marker());
        return;
    }
    if (slot->initialized && !slot->undefined) {
        push(*slot);
    } else if (slot->undefined) {
        push(Value::marker(slot->strValue));
    } else {
        reporter.runtime(UNINITIALIZED_VAR, in.line, std::string(slotName(index)));
        push(Value::marker());
    }
}

// A read by name: the running method's fields first, then any bound name.
// Bound slots are pushed as they are, initialised or not.
void MerokVM::loadByName(const Instruction& in) {
    // Outside methods a read finds what the last read of the name found,
    // until a binding changes.
    const bool cacheable = contextName.empty() && static_cast<std::size_t>(in.operand2) < foundNames.size();
    if (cacheable) {
        const FoundName& known = foundNames[static_cast<std::size_t>(in.operand2)];
        if (known.version == bindingsVersion) {
            push(slots[static_cast<std::size_t>(known.slot)]);
            return;
        }
    }
    const std::string& name = program->name(in.operand2);
    auto found = nameToSlot.end();
    if (!contextName.empty()) {
        nameKey.assign(contextName).append(1, ':').append(name);
        found = nameToSlot.find(nameKey);
    }
    if (found == nameToSlot.end()) found = nameToSlot.find(name);
    if (found != nameToSlot.end()) {
        Value* slot = slotAt(found->second);
        if (slot && cacheable) foundNames[static_cast<std::size_t>(in.operand2)] = {bindingsVersion, found->second};
        push(slot ? *slot : Value::marker());
        return;
    }
    // One report per name and line in a run, however often the line runs.
    nameKey.assign(name).append(1, ':');
    appendDecimal(nameKey, in.line);
    if (reportedUndefined.find(nameKey) == reportedUndefined.end()) {
        reportedUndefined.insert(nameKey);
        raiseToHandlers(UNDEFINED_VAR, in.line, name);
    }
    push(Value::marker(Str(name)));
}

void MerokVM::opStore(const Instruction& in) {
    Value v = pop();
    if (v.undefined) {
        storeMarker(in);
        return;
    }
    int64_t index = foundByName(in) ? slotByName(program->name(in.operand2)) : resolveSlot(in, true);
    if (index < 0) return stopRun();
    Value* slot = slotAt(index);
    if (!slot) return;
    if (slot->initialized && slot->isConst) {
        reporter.runtime(INVALID_OPERATION, in.line, "Cannot reassign constant variable");
        return;
    }
    if (!in.local) bindStoredName(in, static_cast<int32_t>(index), slot->initialized);

    storePayload(*slot, v, in.constant);

    if (aliasMode && in.operand2 != NO_NAME) updateFollowers(program->name(in.operand2), static_cast<int32_t>(index));
}

// A marker stored into a variable marks it undefined under its own name, unless
// the variable already holds a value: then the store changes nothing.
void MerokVM::storeMarker(const Instruction& in) {
    const int64_t index = foundByName(in) ? slotByName(program->name(in.operand2)) : resolveSlot(in, false);
    if (index < 0) return stopRun();
    Value* slot = slotAt(index);
    if (!slot) return;
    if (!slot->initialized || slot->undefined) {
        slot->undefined = true;
        slot->initialized = false;
        slot->strValue = slotName(index);
    }
}

// The names a global STORE binds. Without aliases, a variable's first store
// names its slot. Under aliases every store (re)binds its text, and the slot's
// own name, to the slot it reached; an empty text is never bound.
void MerokVM::bindStoredName(const Instruction& in, int32_t slot, bool wasInitialized) {
    const std::string& text = program->name(in.operand2);
    if (!aliasMode) {
        if (!text.empty() && !wasInitialized) bindName(text, slot);
        return;
    }
    const bool named = !slotNames[static_cast<size_t>(slot)].empty();
    if (!named) {
        if (!text.empty()) bindName(text, slot);
        return;
    }
    if (!text.empty()) bindLookupName(text, slot);
    bindLookupName(slotNames[static_cast<size_t>(slot)], slot);
}

// Assigning to a follower ends its following; assigning to a source copies the
// new value, whole, into every follower that has a slot.
void MerokVM::updateFollowers(const std::string& name, int32_t slot) {
    if (auto follows = following.find(name); follows != following.end()) {
        if (auto list = followers.find(follows->second); list != followers.end())
            std::erase(list->second, name);
        following.erase(follows);
    }
    auto list = followers.find(name);
    if (list == followers.end()) return;
    for (const std::string& follower : list->second) {
        auto bound = nameToSlot.find(follower);
        if (bound == nameToSlot.end()) continue;
        Value* target = slotAt(bound->second);
        if (!target) return;
        *target = slots[static_cast<size_t>(slot)];
    }
}

void MerokVM::opAlias(const Instruction& in) {
    const NamePair& names = program->pair(in.operand);
    if (auto bound = nameToSlot.find(names.second); bound != nameToSlot.end()) aliases[names.first] = bound->second;
}

// The name gets a slot of its own holding what it reaches now.
void MerokVM::opUnalias(const Instruction& in) {
    const std::string& name = stringConstant(in.operand);
    int64_t source = -1;
    if (auto alias = aliases.find(name); alias != aliases.end())
        source = alias->second;
    else if (auto bound = nameToSlot.find(name); bound != nameToSlot.end())
        source = bound->second;

    const int32_t slot = reserveSlot(in.line);
    if (slot < 0) {
        stopRun();
        return;
    }
    Value& own = slots[static_cast<size_t>(slot)];
    if (source >= 0) {
        Value* from = slotAt(source);
        if (!from) return;
        own = *from;
    }
    own.initialized = true;
    bindName(name, slot);
    aliases.erase(name);
}

void MerokVM::opBindList(const Instruction& in) {
    const NameList& list = program->list(in.operand);
    const std::string& source = list.name;
    for (const std::string& follower : list.items) {
        std::vector<std::string>& names = followers[source];
        if (std::find(names.begin(), names.end(), follower) == names.end()) names.push_back(follower);
        following[follower] = source;

        auto from = nameToSlot.find(source);
        auto to = nameToSlot.find(follower);
        if (from == nameToSlot.end() || to == nameToSlot.end()) continue;
        Value* sourceSlot = slotAt(from->second);
        Value* followerSlot = sourceSlot ? slotAt(to->second) : nullptr;
        if (!followerSlot) return;
        if (sourceSlot->initialized) {
            *followerSlot = *sourceSlot;
            followerSlot->initialized = true;
        }
    }
}

// ---- Constant tables.

const Str& MerokVM::stringValue(int32_t index) {
    static const Str none;
    const std::vector<std::string>& strings = program->stringConstants;
    if (index < 0 || static_cast<size_t>(index) >= strings.size()) return none;
    if (stringValues.size() < strings.size()) stringValues.resize(strings.size());
    const std::string& text = strings[static_cast<size_t>(index)];
    Str& shared = stringValues[static_cast<size_t>(index)];
    // The check keeps the shared text right even if a table is swapped or rewritten.
    if (shared.str() != text) shared = text;
    return shared;
}
