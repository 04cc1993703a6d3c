// MerokVM: the one machine of the process. 20,000 variable slots, an operand
// stack, name bindings, chain descriptors and call frames, kept from run to run.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/chains.h"
#include "diag/error.h"
#include "files/file.h"
#include "vm/instruction.h"
#include "vm/value.h"

constexpr int32_t SLOT_COUNT = 20000;
constexpr int32_t FRAME_WINDOW = 64;     // slots per call window
constexpr int32_t MAX_FRAMES = 5001;     // CALL refuses once this many frames are active
constexpr int32_t MAX_FRAME_BASE = 19935; // a window may not begin above this slot

struct CallFrame {
    int32_t returnAddress = 0;
    int32_t baseSlot = 0;     // local operands are relative to it
    int32_t savedSlotTop = 0; // restored on return
    std::string contextName;  // restored by RETURN_VOID
};

class MerokVM : public GuardState {
public:
    MerokVM();
    MerokVM(const MerokVM&) = delete;
    MerokVM& operator=(const MerokVM&) = delete;

    // Runs a program from instruction 0 until its end, HALT or a stop condition.
    void execute(const std::vector<Instruction>& program);

    // Operand stack. pop() on an empty stack yields a default Value silently;
    // peek() on an empty stack prints the underflow message.
    void push(const Value& v) { stack.push_back(v); }
    void push(Value&& v) { stack.push_back(std::move(v)); }
    Value pop();
    Value peek();

    // Reserves the next slot and binds name to it (when not empty); -1 at the limit.
    int32_t allocSlot(const std::string& name);
    // Binds name to slot in nameToSlot and slotNames.
    void bindName(const std::string& name, int32_t slot);
    // Ends the current run after the instruction being carried out.
    void stopRun() { stopRequested = true; }

    // Chain storage (builtins/chains.cpp).
    void chainStore(const std::string& name, const std::vector<Value>& values,
                    const std::vector<std::string>& fields);
    void chainPrint(const std::string& name);

    // Handlers of the dispatch map.
    static void executePrint(MerokVM& vm, const Instruction& in);
    static void executeArithmetic(MerokVM& vm, const Instruction& in);
    // 0 FALSE, 1 TRUE, 2 MAYBE; reports TYPE_MISMATCH for non-logic values.
    int32_t toTriState(const Value& v, int32_t line);

    // Powers (powers/): calls a registered function, else reports FUNC_NOT_FOUND.
    void executePowerCall(const std::string& name, int32_t line);

    // ---- Opcode handlers, grouped by file. Each is called from execute's
    // switch with the instruction and the program; `pc` is the instruction's
    // address. A handler that jumps sets jumpPending/jumpTarget.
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
    void opChainBuiltin(const Instruction& in); // CHAIN_LEN ... CHAIN_JOIN (47-58)
    // vm/query.cpp
    void opChainQuery(const Instruction& in, const std::vector<Instruction>& program);

    // ---- State.
    std::vector<Value> stack;
    const std::vector<std::string>* stringConstants = nullptr;
    const std::vector<double>* floatConstants = nullptr;
    const std::vector<int64_t>* intConstants = nullptr;
    bool memoryLimitReported = false;
    bool aliasMode = false;
    ModifierTable modifiers;
    std::vector<FileHandle> openFiles;
    std::string sandboxDir;
    std::string contextName;
    int32_t powerCallLine = 0;
    // inTry, errorPending, errorCode: GuardState
    int32_t jumpTarget = 0;
    bool jumpPending = false;
    bool stopRequested = false; // a handler asked to end the run
    std::array<Value, SLOT_COUNT> slots;
    std::vector<std::string> slotNames;
    std::unordered_set<std::string> reportedUndefined;
    std::deque<CallFrame> frames;
    const FunctionTable* functions = nullptr;
    std::unordered_map<std::string, ChainInfo> chains;
    std::unordered_map<std::string, int32_t> nameToSlot;
    int32_t slotTop = 0;
    std::unordered_map<std::string, int32_t> aliases;
    std::unordered_map<std::string, std::vector<std::string>> followers;
    std::unordered_map<std::string, std::string> following;

    // The constant tables as seen by handlers (empty tables before the first run).
    const std::string& stringConstant(int32_t index) const;
    double floatConstant(int32_t index) const;
    int64_t intConstant(int32_t index) const;
};

// "Memory limit exceeded (20000 variables/chain elements max). Program stopped."
extern const char* const MEMORY_LIMIT_MESSAGE;
