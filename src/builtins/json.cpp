#include "builtins/json.h"

#include "vm/vm.h"

// Until JSON is in, each opcode takes its operands and leaves a marker for a
// result, so the stack stays balanced.
void executeJsonOp(MerokVM& vm, const Instruction& in) {
    switch (in.op()) {
    case Op::PARSE_JSON: vm.pop(); vm.pop(); break;
    case Op::TO_JSON: vm.push(Value::marker()); break;
    case Op::JSON_PRETTY: vm.pop(); vm.push(Value::marker()); break;
    default: break;
    }
}
