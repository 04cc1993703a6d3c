// exe(chain:n, value[, filter]): the query runs its value (and filter) block
// once per element with a reduced evaluator, while the element is visible as
// ordinary named variables that are put back afterwards.
#include "vm/vm.h"

namespace {

// The marker a block reads for a name that is not bound: no name is carried.
Value unboundRead() { return Value::marker(); }

// The slot of a query variable: its binding, or a new slot bound to it.
// -1 when the slots are exhausted.
int32_t queryVariable(MerokVM& vm, const std::string& name) {
    auto it = vm.nameToSlot.find(name);
    if (it != vm.nameToSlot.end() && isSlot(it->second)) return it->second;
    const int32_t slot = vm.allocSlot(name);
    return isSlot(slot) ? slot : -1;
}

// ---- The block evaluator. Blocks see only integer arithmetic, integer
// comparison, concatenation and reads; everything else they contain is passed
// over, and nothing in them reports an error.

std::string blockText(const Value& v) {
    return v.type == ValueType::String ? v.strValue.str() : std::to_string(v.intValue);
}

// Arithmetic wraps around in 64 bits; a zero divisor gives 0, and the one
// quotient that does not fit (the smallest integer by -1) is itself, remainder 0.
int64_t blockArithmetic(Op op, int64_t a, int64_t b) {
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    switch (op) {
    case Op::ADD: return static_cast<int64_t>(ua + ub);
    case Op::SUB: return static_cast<int64_t>(ua - ub);
    case Op::MUL: return static_cast<int64_t>(ua * ub);
    case Op::DIV:
        if (b == 0) return 0;
        if (b == -1) return static_cast<int64_t>(0 - ua);
        return a / b;
    case Op::MOD:
        if (b == 0 || b == -1) return 0;
        return a % b;
    default: return 0;
    }
}

bool blockCompare(Op op, int64_t a, int64_t b) {
    switch (op) {
    case Op::EQ: return a == b;
    case Op::NE: return a != b;
    case Op::LT: return a < b;
    case Op::GT: return a > b;
    case Op::LE: return a <= b;
    default: return a >= b; // GE
    }
}

void pushBoundCopy(MerokVM& vm, const std::string& name) {
    auto it = vm.nameToSlot.find(name);
    if (it != vm.nameToSlot.end() && isSlot(it->second)) vm.push(vm.slots[it->second]);
    else vm.push(unboundRead());
}

void blockLoad(MerokVM& vm, const Instruction& in) {
    if (in.byName) {
        pushBoundCopy(vm, vm.program->name(in.operand2));
        return;
    }
    int64_t slot = in.operand;
    if (in.local && !vm.frames.empty()) slot += vm.frames.back().baseSlot;
    vm.push(isSlot(slot) ? vm.slots[slot] : unboundRead());
}

void blockBinary(MerokVM& vm, Op op) {
    const Value b = vm.pop();
    const Value a = vm.pop();
    if (op == Op::ADD && (a.type == ValueType::String || b.type == ValueType::String)) {
        vm.push(Value::string(blockText(a) + blockText(b)));
    } else if (op >= Op::EQ && op <= Op::GE) {
        vm.push(Value::boolean(blockCompare(op, a.intValue, b.intValue) ? 1 : 0));
    } else {
        vm.push(Value::integer(blockArithmetic(op, a.intValue, b.intValue)));
    }
}

void blockStep(MerokVM& vm, const Instruction& in) {
    switch (in.op) {
    case Op::PUSH_INT: vm.push(Value::integer(in.operand)); break;
    case Op::PUSH_STRING: vm.push(Value::string(vm.stringValue(in.operand))); break;
    case Op::PUSH_FLOAT: vm.push(Value::floating(vm.floatConstant(in.operand))); break;
    case Op::PUSH_BOOL: vm.push(Value::boolean(in.operand)); break;
    case Op::LOAD: blockLoad(vm, in); break;
    case Op::ADD: case Op::SUB: case Op::MUL: case Op::DIV: case Op::MOD:
    case Op::EQ: case Op::NE: case Op::LT: case Op::GT: case Op::LE: case Op::GE:
        blockBinary(vm, in.op);
        break;
    case Op::POWER_CALL: vm.executePowerCall(vm.stringConstant(in.operand), in.line); break;
    case Op::CHAIN_GET_FIELD: pushBoundCopy(vm, vm.stringConstant(in.operand)); break;
    default: break;
    }
}

// The same evaluation for the blocks most queries have, arithmetic and
// comparisons over integers and the variables' integer fields, prepared once
// per query and run on a small stack of integers instead of the machine's.
// A block it does not cover (a text, float or logic literal, a read by name
// or of a field, a power call, an operator short of operands, a block that
// leaves other than one value) is not prepared, and one that meets a String
// variable gives up with nothing changed: the full evaluator then runs it.
class IntegerBlock {
public:
    IntegerBlock(MerokVM& vm, int32_t start) {
        const std::vector<Instruction>& program = vm.program->code;
        int depth = 0;
        for (int64_t pc = start; pc >= 0 && pc < static_cast<int64_t>(program.size()); ++pc) {
            const Instruction& in = program[static_cast<std::size_t>(pc)];
            const Op op = in.op;
            if (op == Op::RETURN || op == Op::RETURN_VOID || op == Op::HALT) break;
            Step step{op, in.operand, nullptr};
            switch (op) {
            case Op::PUSH_INT: ++depth; break;
            case Op::LOAD: {
                if (in.byName) return;
                int64_t slot = in.operand;
                if (in.local && !vm.frames.empty()) slot += vm.frames.back().baseSlot;
                if (!isSlot(slot)) return;
                step.slot = &vm.slots[static_cast<std::size_t>(slot)];
                ++depth;
                break;
            }
            case Op::ADD: case Op::SUB: case Op::MUL: case Op::DIV: case Op::MOD:
            case Op::EQ: case Op::NE: case Op::LT: case Op::GT: case Op::LE: case Op::GE:
                if (depth < 2) return;
                --depth;
                break;
            case Op::PUSH_STRING: case Op::PUSH_FLOAT: case Op::PUSH_BOOL: case Op::POWER_CALL:
            case Op::CHAIN_GET_FIELD:
                return;
            default: continue; // passed over, as by blockStep
            }
            if (depth > DEPTH) return;
            steps_.push_back(step);
        }
        prepared_ = depth == 1;
    }

    // The block's value, or false when the full evaluator must run it.
    bool run(Value& result) const {
        if (!prepared_) return false;
        int64_t values[DEPTH];
        // What each entry is: a slot copy (its slot), an Integer, or a Boolean
        // (whose intValue, all that later operators read, is 0).
        const Value* loaded[DEPTH];
        bool logic[DEPTH];
        int32_t logicValue = 0;
        int top = 0;
        for (const Step& step : steps_) {
            switch (step.op) {
            case Op::PUSH_INT:
                values[top] = step.operand;
                loaded[top] = nullptr;
                logic[top++] = false;
                break;
            case Op::LOAD:
                if (step.slot->type == ValueType::String) return false;
                values[top] = step.slot->intValue;
                loaded[top] = step.slot;
                logic[top++] = false;
                break;
            default: {
                const int64_t b = values[--top];
                const int64_t a = values[top - 1];
                const bool comparison = step.op >= Op::EQ && step.op <= Op::GE;
                if (comparison) logicValue = blockCompare(step.op, a, b) ? 1 : 0;
                values[top - 1] = comparison ? 0 : blockArithmetic(step.op, a, b);
                loaded[top - 1] = nullptr;
                logic[top - 1] = comparison;
            }
            }
        }
        if (loaded[0]) result = *loaded[0];
        else if (logic[0]) result = Value::boolean(logicValue);
        else result = Value::integer(values[0]);
        return true;
    }

private:
    static constexpr int DEPTH = 16;
    struct Step {
        Op op;
        int64_t operand;
        const Value* slot;
    };
    std::vector<Step> steps_;
    bool prepared_ = false;
};

// Runs from start to the first RETURN, RETURN_VOID or HALT, never following a
// jump, and yields the value on top of the stack.
Value runBlock(MerokVM& vm, int32_t start) {
    const std::vector<Instruction>& code = vm.program->code;
    for (int64_t pc = start; pc >= 0 && pc < static_cast<int64_t>(code.size()); ++pc) {
        const Instruction& in = code[static_cast<std::size_t>(pc)];
        const Op op = in.op;
        if (op == Op::RETURN || op == Op::RETURN_VOID || op == Op::HALT) break;
        blockStep(vm, in);
    }
    return vm.pop();
}

// The variables a query borrows: "i", and the element variable (plain chain)
// or one field variable per key (record chain), with what they held before.
struct QueryVariables {
    int32_t position = -1;
    Value savedPosition;
    int32_t element = -1;
    std::vector<int32_t> fields;
    std::vector<Value> savedFields;
};

bool bindQueryVariables(MerokVM& vm, const std::string& elementName, const std::vector<std::string>& keys,
                        QueryVariables& vars) {
    vars.position = queryVariable(vm, "i");
    if (vars.position < 0) return false;
    vars.savedPosition = vm.slots[vars.position];
    if (keys.empty()) {
        vars.element = queryVariable(vm, elementName);
        return vars.element >= 0;
    }
    for (const std::string& key : keys) {
        const int32_t slot = queryVariable(vm, elementName + ":" + key);
        if (slot < 0) return false;
        vars.fields.push_back(slot);
        vars.savedFields.push_back(vm.slots[slot]);
    }
    return true;
}

// Element k of a plain chain; positions the order list lacks are read from
// the slots the chain was first stored in.
void showElement(MerokVM& vm, const ChainInfo& chain, int64_t k, int32_t variable) {
    const int64_t slot = k < static_cast<int64_t>(chain.elementSlots.size())
                             ? chain.elementSlots[static_cast<std::size_t>(k)]
                             : chain.firstSlot + k;
    vm.slots[variable] = isSlot(slot) ? vm.slots[slot] : Value();
    vm.slots[variable].initialized = true;
}

// Row k of a record chain; a field the row lacks keeps the previous row's value.
void showRow(MerokVM& vm, const std::string& prefix, const std::vector<std::string>& keys, int64_t k,
             const QueryVariables& vars, std::string& name) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
        name = prefix;
        name += std::to_string(k + 1);
        name += ':';
        name += keys[j];
        auto it = vm.nameToSlot.find(name);
        if (it == vm.nameToSlot.end() || !isSlot(it->second)) continue;
        vm.slots[vars.fields[j]] = vm.slots[it->second];
        vm.slots[vars.fields[j]].initialized = true;
    }
}

} // namespace

void MerokVM::opChainQuery(const Instruction& in) {
    const std::string chainName = program->pair(in.operand).first;
    const std::string elementName = program->pair(in.operand).second;
    auto it = chains.find(chainName);
    if (it == chains.end()) {
        reporter.runtime(CHAIN_NOT_FOUND, 0, chainName);
        return;
    }
    // The blocks may call powers that store into chains: the descriptor is
    // re-read per element, its shape is taken once.
    const ChainInfo& chain = it->second;
    const std::string prefix = chainPrefix(chainName);
    const int64_t length = chain.length;
    const std::vector<std::string> keys = chain.fields;

    QueryVariables vars;
    if (!bindQueryVariables(*this, elementName, keys, vars)) {
        stopRun();
        return;
    }
    const bool filtered = in.operand3 >= 0;
    const IntegerBlock filterBlock(*this, filtered ? in.operand3 : -1);
    const IntegerBlock valueBlock(*this, in.operand2);
    // The element variable is shown each element and put back once at the end.
    const Value savedElement = keys.empty() ? slots[vars.element] : Value();
    std::vector<Value> results;
    std::string rowName;
    for (int64_t k = 0; k < length; ++k) {
        if (keys.empty()) {
            showElement(*this, chain, k, vars.element);
        } else {
            showRow(*this, prefix, keys, k, vars, rowName);
        }
        Value& position = slots[vars.position];
        position.type = ValueType::Integer;
        position.intValue = k + 1;
        position.initialized = true;

        bool counted = true;
        if (filtered) {
            Value verdict;
            if (!filterBlock.run(verdict)) verdict = runBlock(*this, in.operand3);
            counted = verdict.type == ValueType::Boolean && verdict.logicValue == 1;
        }
        if (counted) {
            Value result;
            if (!valueBlock.run(result)) result = runBlock(*this, in.operand2);
            results.push_back(std::move(result));
        }
    }
    if (keys.empty()) slots[vars.element] = savedElement;
    for (std::size_t j = 0; j < vars.fields.size(); ++j) slots[vars.fields[j]] = vars.savedFields[j];
    slots[vars.position] = vars.savedPosition;

    const int64_t count = static_cast<int64_t>(results.size());
    for (Value& v : results) push(std::move(v));
    push(Value::integer(count));
}
