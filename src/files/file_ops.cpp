// The file opcodes: operand checks, then the FileOps call.
#include "files/file_ops.h"

#include <limits>

#include "vm/vm.h"

namespace {

// Turns the file opcodes into FileOps calls. A handler pops its operands in the reverse of the
// order they were pushed, checks the handle's type and passes its number on with the shared
// FileTable. Create, read, eof and fetch push exactly one result on every path, also after a
// report, while plus, clear and close push none; the stack stays balanced only if that holds.
constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HIGH = std::numeric_limits<int32_t>::max();

void report(MerokVM& vm, const Instruction& in, const char* detail) {
    vm.reporter.runtime(INVALID_OPERATION, in.line, detail);
}

// A File value's number. NEG and ADD_TO_SLOT can move it anywhere in 64 bits;
// cutting it to 32 bits would land on some other open handle, so a number
// out of range names no handle at all.
int32_t handleNumber(const Value& v) {
    // For example, 4294967296 cut to 32 bits would be 0, the first handle. FileOps refuses -1 as
    // it does a closed handle.
    if (v.intValue < INT32_LOW || v.intValue > INT32_HIGH) return -1;
    return static_cast<int32_t>(v.intValue);
}

// fetch's counts, held to 32 bits without changing their sense.
int32_t clampedCount(int64_t n) {
    if (n < INT32_LOW) return static_cast<int32_t>(INT32_LOW);
    if (n > INT32_HIGH) return static_cast<int32_t>(INT32_HIGH);
    return static_cast<int32_t>(n);
}

bool isFile(const Value& v) { return v.type == ValueType::File; }

void opCreate(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value path = vm.pop();
    if (path.type != ValueType::String) {
        report(vm, in, "create() expects a string path");
        vm.push(Value::marker());
        return;
    }
    Value file;
    file.type = ValueType::File;
    file.initialized = true;
    // A failed create gives -1, still in a File value, so later opcodes pass isFile and FileOps
    // turns the number down. A path already open gives its existing number, so closing one of the
    // two values closes both.
    file.intValue = FileOps::create(files, path.strValue.str());
    vm.push(std::move(file));
}

void opRead(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value mode = vm.pop();
    Value h = vm.pop();
    if (!isFile(h)) {
        report(vm, in, " read() expects a file handle");
        vm.push(Value());
        return;
    }
    if (mode.type != ValueType::String) {
        report(vm, in, " read() mode must be a string");
        vm.push(Value());
        return;
    }
    if (mode.strValue == "l") {
        vm.push(FileOps::readLine(files, handleNumber(h)));
    } else if (mode.strValue == "t") {
        vm.push(FileOps::readAll(files, handleNumber(h)));
    } else {
        // Called directly because report() takes only a C string and this message is built at run
        // time.
        vm.reporter.runtime(INVALID_OPERATION, in.line, "read() invalid mode: '" + mode.strValue.str() + "'");
        vm.push(Value::string(Str()));
    }
}

void opPlus(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value mode = vm.pop();
    Value content = vm.pop();
    Value h = vm.pop();
    if (!isFile(h)) return report(vm, in, " plus() expects a file handle");
    if (mode.type != ValueType::String) return report(vm, in, " plus() mode must be a string");
    FileOps::plus(files, handleNumber(h), valueToString(content), mode.strValue.str());
}

void opClear(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value line;
    // A non-zero operand means a line text lies above the handle; it must come off first, or it
    // would be taken for the handle.
    if (in.operand != 0) line = vm.pop();
    Value h = vm.pop();
    if (!isFile(h)) return report(vm, in, " clear() expects a file handle");
    if (in.operand == 0)
        FileOps::clear(files, handleNumber(h));
    else
        FileOps::clearLine(files, handleNumber(h), valueToString(line));
}

void opClose(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value h = vm.pop();
    if (!isFile(h)) return report(vm, in, " close() expects a file handle");
    FileOps::close(files, handleNumber(h));
}

void opEof(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value h = vm.pop();
    if (!isFile(h)) {
        report(vm, in, "eof() expects file handle");
        // What is not a file has nothing more to read, so a loop waiting for eof() ends.
        vm.push(Value::boolean(1));
        return;
    }
    // A closed or invalid number counts as at the end, without a report.
    vm.push(Value::boolean(FileOps::isEof(files, handleNumber(h)) ? 1 : 0));
}

void opFetch(MerokVM& vm, const Instruction& in, FileTable& files) {
    Value text = vm.pop();
    Value c = vm.pop();
    Value b = vm.pop();
    Value h = vm.pop();
    if (!isFile(h)) {
        report(vm, in, "fetch() expects file handle");
        vm.push(Value());
        return;
    }
    vm.push(FileOps::fetch(files, handleNumber(h), text.strValue.str(), clampedCount(b.intValue),
                           clampedCount(c.intValue)));
}

} // namespace

void executeFileOp(MerokVM& vm, const Instruction& in, FileTable& files) {
    switch (in.op) {
    case Op::FILE_CREATE: opCreate(vm, in, files); break;
    case Op::FILE_READ: opRead(vm, in, files); break;
    case Op::FILE_PLUS: opPlus(vm, in, files); break;
    case Op::FILE_CLEAR: opClear(vm, in, files); break;
    case Op::FILE_CLOSE: opClose(vm, in, files); break;
    case Op::FILE_EOF: opEof(vm, in, files); break;
    case Op::FILE_FETCH: opFetch(vm, in, files); break;
    default: break;
    }
}

void installFiles(MerokVM& vm, FileTable& files) {
    auto fileOp = [](MerokVM& machine, const Instruction& in, void* context) {
        executeFileOp(machine, in, *static_cast<FileTable*>(context));
    };
    // Keep this list in step with the switch in executeFileOp: an opcode without a case there does
    // nothing and leaves its operands on the stack. The handlers get the table by address, so it
    // must outlive their use.
    for (Op op : {Op::FILE_CREATE, Op::FILE_READ, Op::FILE_PLUS, Op::FILE_CLEAR, Op::FILE_CLOSE, Op::FILE_EOF,
                  Op::FILE_FETCH})
        vm.installHandler(op, fileOp, &files);
}
