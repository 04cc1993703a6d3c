// MerokVM: the machine of a session. 20,000 variable slots, an operand stack,
// name bindings, chain descriptors and call frames, kept from run to run. The
// parts beside it (built-ins, files, powers, inspectors) are reached only
// through the handlers the session installs.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diag/error.h"
#include "vm/chains.h"
#include "vm/names.h"
#include "vm/operand_stack.h"
#include "vm/program.h"
#include "vm/slot_block.h"
#include "vm/value.h"

constexpr int32_t FRAME_WINDOW = 64;     // slots per call window
constexpr int32_t MAX_FRAMES = 5001;     // CALL refuses once this many frames are active
constexpr int32_t MAX_FRAME_BASE = 19935; // a window may not begin above this slot
constexpr int32_t LOCAL_HEADROOM = 10;    // slots a call keeps free above its locals

// A slot number that lies inside the slot array.
inline bool isSlot(int64_t index) { return index >= 0 && index < SLOT_COUNT; }

class MerokVM;

// An opcode the machine leaves to a part beside it (the chain built-ins,
// addresses, JSON, files, inspectors), installed when a session starts; an
// opcode without a handler does nothing. context is what the part installed
// with it (its own state: the open files, the powers).
using OpHandler = void (*)(MerokVM& vm, const Instruction& in, void* context);
struct HandlerEntry {
    OpHandler run = nullptr;
    void* context = nullptr;
};

// The session's powers, called by name: true when a function of that name ran.
using PowerCaller = bool (*)(MerokVM& vm, const std::string& name, void* context);

struct CallFrame {
    int32_t returnAddress = 0;
    int32_t baseSlot = 0;     // local operands are relative to it
    int32_t savedSlotTop = 0; // restored on return
    // The caller's contextName, which RETURN_VOID restores, waits on the
    // machine's savedContexts; without one RETURN_VOID leaves it empty. (A
    // plain call saves none: no text is made or moved on the way in or out.)
    bool savedContext = false;
};

class MerokVM : public GuardState {
public:
    // A machine with a name table and a reporter of its own (tests, tools).
    MerokVM();
    // A machine that binds names in the session's name table and reports
    // through the session's reporter, which from now on watches it.
    MerokVM(GlobalNames& globals, Reporter& reporter);
    // The reporter must never consult a machine that is gone.
    ~MerokVM();
    MerokVM(const MerokVM&) = delete;
    MerokVM& operator=(const MerokVM&) = delete;

    // Runs a program from instruction 0 until its end, HALT or a stop
    // condition. The program must outlive the run, not the machine.
    void execute(const Program& program);

    // Operand stack. pop() on an empty stack yields a default Value silently;
    // peek() on an empty stack prints the underflow message.
    void push(const Value& v) { stack.push_back(v); }
    void push(Value&& v) { stack.push_back(std::move(v)); }
    Value pop();
    Value peek();

    // Reserves the next slot and binds name to it (when not empty); -1 at the limit.
    int32_t allocSlot(const std::string& name);
    // Binds name to slot in nameToSlot and slotNames, and raises keptSlotTop past
    // the slot. Everything that binds a name to a slot goes through here.
    void bindName(std::string_view name, int32_t slot);
    // As bindName, but the slot keeps its slotNames entry (a second name for it).
    void bindLookupName(std::string_view name, int32_t slot);
    // Both binds: name bound to slot (in range); the number of name's text.
    uint32_t rebind(std::string_view name, int32_t slot);
    // The slot of a global the compiler left to be found by name (byName
    // with the name as text): through its alias, else its binding, else a new
    // slot bound to it. -1 when no slot is left (reported; the run must end).
    int32_t slotByName(const std::string& name);
    static bool foundByName(const Instruction& in) {
        return in.byName && in.operand2 != NO_NAME;
    }
    // Ends the current run after the instruction being carried out.
    void stopRun() { stopRequested = true; }
    // Clears the guarded-block state before a report that ends the run.
    void leaveGuardForStop();
    // Ctrl+C: ends the run as a stack overflow does, without a report. Tested
    // at backward jumps, calls and input reads (platform::interruptPending).
    void stopForInterrupt();
    // Reports the operand stack's overflow and ends the run.
    void stopOperandOverflow();
    // The slot at index, or nullptr when the index lies outside the slot array;
    // then the slot limit is reported (once per run) and the run ends.
    // Every slot number that comes from an operand, a frame or a binding goes
    // through here before it is used.
    Value* slotAt(int64_t index) {
        if (static_cast<uint64_t>(index) < static_cast<uint64_t>(SLOT_COUNT))
            return &slots[static_cast<size_t>(index)];
        return slotOutOfRange();
    }
    // Reports an error that, inside a guarded block, sends execution to the
    // block's handlers at once (and ends the block, as TRY_END would).
    void raiseToHandlers(int32_t code, int32_t line, const std::string& detail);

    // Chain storage (vm/chains.cpp).
    void chainStore(const std::string& name, const std::vector<Value>& values,
                    const std::vector<std::string>& fields);
    void chainPrint(const std::string& name);

    // The write statement (vm/output.cpp) and the arithmetic slow path (vm/arithmetic.cpp).
    static void executePrint(MerokVM& vm, const Instruction& in);
    static void executeArithmetic(MerokVM& vm, const Instruction& in);
    // 0 FALSE, 1 TRUE, 2 MAYBE; reports TYPE_MISMATCH for non-logic values.
    int32_t toTriState(const Value& v, int32_t line);

    // Calls the session's power function name, else reports FUNC_NOT_FOUND.
    void executePowerCall(const std::string& name, int32_t line);
    // Calls the power function name when there is one; false when there is none.
    bool callPower(const std::string& name, int32_t line);

    // ---- The parts beside the machine.
    void installHandler(Op op, OpHandler run, void* context = nullptr) {
        handlers[static_cast<uint8_t>(op)] = HandlerEntry{run, context};
    }
    void installPowers(PowerCaller call, void* context) {
        powerCaller = call;
        powerContext = context;
    }

    // ---- Opcode handlers, grouped by file. Each is called from execute's
    // switch with the instruction and the program; `pc` is the instruction's
    // address. A handler that jumps sets jumpPending/jumpTarget.
    // vm/vm.cpp
    void opLoad(const Instruction& in);
    void opStore(const Instruction& in);
    void opAlias(const Instruction& in);
    void opUnalias(const Instruction& in);
    void opBindList(const Instruction& in);
    // vm/arithmetic.cpp
    void opNegate();
    void opCompare(const Instruction& in); // EQ ... GE
    void opLogic(const Instruction& in);   // AND, OR, NOT
    // vm/output.cpp
    void opWriteValues();
    void opWriteList(const Instruction& in);
    void opHintWrite(const Instruction& in);
    void opInput(const Instruction& in);
    void opClearScreen();
    // vm/calls.cpp
    void opCall(const Instruction& in, int32_t pc);
    void opReturn(int32_t pc);
    void opReturnVoid(int32_t pc);
    void opMethodCall(const Instruction& in, int32_t pc);
    void opMethodCallIndexed(const Instruction& in, int32_t pc);
    void opModifierHook(const Instruction& in, int32_t pc);
    // vm/chain_ops.cpp
    void opChainDefine(const Instruction& in);
    void opChainReassign(const Instruction& in);
    void opChainPrint(const Instruction& in);
    void opDefineNamed(const Instruction& in);
    void opChainGetField(const Instruction& in);
    void opChainGetIndex(const Instruction& in);
    void opChainSetIndex(const Instruction& in);
    void opChainSetIndexField(const Instruction& in);
    void opChainGetIndexField(const Instruction& in);
    // How a chain access turns its operand text (and index) into the bound name.
    enum class NameKind : int32_t {
        Element = 0,      // P + index                          (CHAIN_GET_INDEX, CHAIN_SET_INDEX)
        ElementField = 1, // Q + index + ":" + field, Q being P up to its colon (CHAIN_*_INDEX_FIELD)
        FieldKey = 2,     // the field key, "x" standing for "x:x" (CHAIN_GET_FIELD)
        Whole = 3,        // the text itself                     (DEFINE_NAMED)
    };
    // Where the element and field names of the chain opcodes were found, so that
    // access by index or field does not build and hash the name every time. An
    // entry points at the name's nameToSlot entry (bindings are never erased, so
    // it stays valid and always shows the name's current slot). A line is keyed
    // by the instruction operand, which names the same text for as long as one
    // run lasts (the program is fixed while it runs): a line of an earlier run
    // is empty.
    struct ElementBinding {
        uint64_t run = 0; // runNumber of the run that filled it
        int64_t index = 0;
        const int32_t* slot = nullptr; // nameToSlot's entry for the name
        int32_t operand = 0;
        NameKind kind = NameKind::Element;
    };
    static constexpr std::size_t BINDING_LINES = 4096; // a power of two
    // Direct-mapped by operand and index, so one instruction walking a chain
    // fills consecutive lines.
    static std::size_t bindingLine(int32_t operand, int64_t index) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(operand)) * 2654435761u + static_cast<uint64_t>(index)) &
               (BINDING_LINES - 1);
    }
    // The nameToSlot entry an access found earlier in this run, else nullptr.
    const int32_t* knownBinding(NameKind kind, int32_t operand, int64_t index) const {
        const ElementBinding& line = elementBindings[bindingLine(operand, index)];
        if (line.run != runNumber || line.index != index || line.operand != operand || line.kind != kind)
            return nullptr;
        return line.slot;
    }
    // The slot of a plain element (P + index) found earlier in this run, or -1.
    int32_t knownElementSlot(int32_t operand, int64_t index) const {
        const int32_t* slot = knownBinding(NameKind::Element, operand, index);
        return slot && isSlot(*slot) ? *slot : -1;
    }
    // What a chain element store writes: the whole value, flags included, and
    // the slot marked assigned.
    static void storeElement(Value& slot, Value& v) {
        slot = std::move(v);
        slot.initialized = true;
    }
    // The lines; until the first is filled, lines that no run filled (run 0,
    // no slot), which no lookup takes.
    ElementBinding* elementBindings = unfilledElementBindings();
    struct FreeLines {
        void operator()(ElementBinding* lines) const { std::free(lines); }
    };
    std::unique_ptr<ElementBinding, FreeLines> filledElementBindings;
    static ElementBinding* unfilledElementBindings();
    uint64_t runNumber = 0; // counts the runs of this machine
    std::string elementKey;                      // buffer the names are built in
    // vm/query.cpp
    void opChainQuery(const Instruction& in);

    // ---- State.
private:
    struct Own; // the name table and reporter of a machine without a session
    MerokVM(GlobalNames* globals, Reporter* reporter, std::unique_ptr<Own> own);
    std::unique_ptr<Own> own;

public:
    GlobalNames& globals;
    Reporter& reporter;
    // The program being run (an empty one outside a run): its code and tables.
    const Program* program;
    OperandStack stack;
    bool memoryLimitReported = false; // the slot limit was reported in this run
    bool aliasMode = false; // the program uses aliases: names are resolved at run time
    std::string contextName;
    int32_t powerCallLine = 0;
    // The words after the script path on the command line (not the path
    // itself); empty in the shell. Powers read them.
    std::vector<std::string> scriptArguments;
    // Set (0 to 255) when a power asked to end the session: the run stops, and
    // the session ends after it as at a normal end, with this exit status.
    int32_t quitStatus = -1;
    // inTry, errorPending, errorCode: GuardState
    int32_t jumpTarget = 0;
    bool jumpPending = false;
    bool stopRequested = false; // a handler asked to end the run
#ifdef MEROK_FUZZING
    // Fuzz builds only: the instructions one run may carry out, so that an
    // endless loop ends and the fuzzer goes on to its next input.
    static constexpr int64_t FUZZ_INSTRUCTION_BUDGET = 250'000;
    int64_t fuzzInstructionsLeft = 0;
#endif
    SlotBlock slotBlock;
    std::array<Value, SLOT_COUNT>& slots = slotBlock.array();
    // The global name table's parts, under the names the handlers use: the
    // slot of each name, the name of each slot, and the next free slot, which
    // calls move up and returns move back.
    NameBindings& nameToSlot;
    SlotNames& slotNames;
    int32_t& slotTop;
    std::unordered_set<std::string> reportedUndefined;
    // Bumped whenever a name is bound anew or to another slot (bindings are
    // never erased), so that what a by-name read found stays right until then.
    uint64_t bindingsVersion = 1;
    // Per entry of the program's names: the slot a by-name read of it found
    // outside methods, and the bindingsVersion it was found at (0: never).
    struct FoundName {
        uint64_t version = 0;
        int32_t slot = 0;
    };
    std::vector<FoundName> foundNames;
    std::vector<CallFrame> frames;
    std::vector<std::string> savedContexts; // one per frame with savedContext, in frame order
    // Pushes a frame that keeps context for its RETURN_VOID.
    void pushFrameSavingContext(CallFrame frame, std::string context) {
        savedContexts.push_back(std::move(context));
        frame.savedContext = true;
        frames.push_back(frame);
    }
    // Pops the top frame; the context it saved, or an empty text.
    std::string popFrame() {
        const bool saved = frames.back().savedContext;
        frames.pop_back();
        if (!saved) return std::string();
        std::string context = std::move(savedContexts.back());
        savedContexts.pop_back();
        return context;
    }
    // Leaves every frame above depth, as their returns would.
    void popFramesTo(std::size_t depth) {
        while (frames.size() > depth) popFrame();
    }
    // What a call site (by its index in the program's calls) names in this
    // run, found on its first call. The function table changes only while a
    // unit compiles (definitions, attach, include, power loads), never during
    // a run, so what was found once stays right until the run ends; every run
    // starts with nothing found.
    struct CallTarget {
        bool lookedUp = false;
        const FunctionEntry* entry = nullptr; // nullptr: no function has that key
        // Every parameter has its slot offset: the dispatch loop then moves
        // the arguments by index, into a frame beginning between lowestBase
        // and highestBase (where all of them lie inside the slots).
        bool direct = false;
        int32_t arity = 0;
        int32_t lowestBase = 0;
        int32_t highestBase = -1;
    };
    std::vector<CallTarget> callTargets;
    CallTarget uncachedTarget; // what a call site outside the table found last
    void resetCallTargets() { callTargets.assign(program->calls.size(), CallTarget()); }
    // The entry of call site index, or nullptr when no function has its key.
    const FunctionEntry* callTarget(int32_t index) { return callSite(index).entry; }
    const CallTarget& callSite(int32_t index) {
        if (index >= 0 && static_cast<size_t>(index) < callTargets.size()) {
            const CallTarget& known = callTargets[static_cast<size_t>(index)];
            if (known.lookedUp) return known;
        }
        return lookUpCallSite(index);
    }
    const CallTarget& lookUpCallSite(int32_t index);
    std::unordered_map<std::string, ChainInfo> chains;
    // One past the highest slot ever bound to a name. Slots a call allocates and
    // binds (chain elements, fields, query variables) outlive the call: a return
    // never lowers slotTop below this, and a new frame's window begins at or above it.
    int32_t keptSlotTop = 0;
    std::unordered_map<std::string, int32_t> aliases;
    std::unordered_map<std::string, std::vector<std::string>> followers;
    std::unordered_map<std::string, std::string> following;
    // The handlers of the active guarded block (TRY_BEGIN's operand). Calls and
    // returns also travel through jumpTarget, so the block keeps its own copy.
    int32_t handlerAddress = 0;
    // Where the active guarded block began: its TRY_BEGIN, the call depth and the
    // method context of that moment. A return, break or continue that leaves the
    // block ends it; an error sent to its handlers first unwinds the calls made
    // inside it, so the handlers run in the frame that holds them.
    int32_t tryStart = 0;
    size_t tryFrameDepth = 0;
    std::string tryContext;
    // Reused buffers: lookup keys built from names, and one line of output.
    std::string nameKey;
    std::string outText;
    std::string repeatText;
    // Shared texts of stringConstants, made on first push of each entry. The
    // compiler only appends to its table, so an entry, once made, stays right.
    std::vector<Str> stringValues;

    // The program's tables as seen by handlers (empty outside a run).
    const std::string& stringConstant(int32_t index) const { return program->stringConstant(index); }
    double floatConstant(int32_t index) const { return program->floatConstant(index); }
    int64_t intConstant(int32_t index) const { return program->intConstant(index); }
    const FunctionTable& functions() const { return program->functions; }
    // stringConstant(index) as a Value's text, shared from push to push.
    const Str& stringValue(int32_t index);
    // The name bound to a slot for reports: its slotNames entry, or "unknown"
    // when the list does not reach the slot.
    std::string_view slotName(int64_t slot) const;

private:
    Value* slotOutOfRange();
    // The slot a LOAD, STORE or ADD_TO_SLOT addresses: frame-relative when local;
    // with names, also through aliases and bindings while aliasMode is on.
    int64_t resolveSlot(const Instruction& in, bool throughNames) const;
    void loadByName(const Instruction& in);
    void storeMarker(const Instruction& in);
    // CASE_INT, CASE_STRING or CASE_RANGE against the subject s.
    bool caseMatches(const Instruction& in, const Value& s) const;
    // Only the active payload travels; the slot keeps its other fields.
    static void storePayload(Value& slot, Value& v, bool constant) {
        slot.setFlags(v.type, true, false, slot.isConst || constant);
        switch (v.type) {
        case ValueType::String:
        case ValueType::Pointer: slot.strValue = std::move(v.strValue); break;
        case ValueType::Float: slot.floatValue = v.floatValue; break;
        case ValueType::Boolean: slot.logicValue = v.logicValue; break;
        default: slot.intValue = v.intValue; break;
        }
    }

    void bindStoredName(const Instruction& in, int32_t slot, bool wasInitialized);
    // The next free slot (reported once per run at the limit: -1).
    int32_t reserveSlot(int32_t line);
    void enterHandlers();
    void leaveGuardOnJump(int32_t target);
    void reportUndefinedWrite(const Instruction& in, size_t firstArgument);
    void runHandler(const Instruction& in) {
        const HandlerEntry& handler = handlers[static_cast<uint8_t>(in.op)];
        if (handler.run) handler.run(*this, in, handler.context);
    }
    std::array<HandlerEntry, 256> handlers{};
    PowerCaller powerCaller = nullptr;
    void* powerContext = nullptr;
    void updateFollowers(const std::string& name, int32_t slot);
};

// "Memory limit exceeded (20000 variables/chain elements max). Program stopped."
extern const char* const MEMORY_LIMIT_MESSAGE;
// " Stack overflow : operand stack limit exceeded" (OPERAND_STACK_LIMIT values).
extern const char* const OPERAND_STACK_MESSAGE;
