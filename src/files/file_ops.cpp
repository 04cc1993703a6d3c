#include "files/file_ops.h"

#include "vm/vm.h"

// Until the file operations are in, each opcode takes its operands and leaves
// a marker for a result, so the stack stays balanced.
void executeFileOp(MerokVM& vm, const Instruction& in) {
    auto drop = [&vm](int n) {
        for (int i = 0; i < n; ++i) vm.pop();
    };
    switch (in.op()) {
    case Op::FILE_CREATE:
    case Op::FILE_EOF: drop(1); vm.push(Value::marker()); break;
    case Op::FILE_READ: drop(2); vm.push(Value::marker()); break;
    case Op::FILE_FETCH: drop(4); vm.push(Value::marker()); break;
    case Op::FILE_PLUS: drop(3); break;
    case Op::FILE_CLEAR: drop(in.operand == 0 ? 1 : 2); break;
    case Op::FILE_CLOSE: drop(1); break;
    default: break;
    }
}
