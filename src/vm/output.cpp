// The console statements: write (with its repeat count and "rev" option), the
// value lists of queries, writes, the hint for a bare name, input and clearing
// the screen. Output goes to std::cout unflushed; a run flushes at its end and
// before it reads input.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>
#include <system_error>

#include "diag/colour.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "vm/vm.h"

namespace {

// Longest stretch of output held back before it is handed to the stream.
constexpr size_t OUTPUT_CHUNK = 1 << 16;


void flushText(std::string& out) {
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
}

// How write shows one value; a marker shows nothing.
void appendWriteText(std::string& out, const Value& v) {
    if (v.undefined) return;
    switch (v.type) {
    case ValueType::Integer: appendDecimal(out, v.intValue); break;
    case ValueType::String:
    case ValueType::Pointer: out += v.strValue.str(); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    case ValueType::Boolean: out += logicWord(v.logicValue, "FALSE"); break;
    case ValueType::File: break;
    }
}

// How the values of a query are shown: numbers and texts only.
void appendQueryText(std::string& out, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: appendDecimal(out, v.intValue); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    case ValueType::String: out += v.strValue.str(); break;
    default: break;
    }
}

// How writes shows a value: a Boolean is TRUE or FALSE only (MAYBE shows FALSE).
void appendListText(std::string& out, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: appendDecimal(out, v.intValue); break;
    case ValueType::String: out += v.strValue.str(); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    case ValueType::Boolean: out += v.logicValue == 1 ? "TRUE" : "FALSE"; break;
    default: break;
    }
}


// A line of console input as a value. A line that starts like a number is one
// (a Float when it has a point anywhere), read as far as the number reaches;
// when no number can be read there ("-", "-x", too large) the line stays text.
Value inputValue(const std::string& line) {
    if (line == "true") return Value::boolean(1);
    if (line == "false") return Value::boolean(0);
    if (line.empty() || !(isDigit(line[0]) || line[0] == '-')) return Value::string(line);
    // After a sign only digits or a point may follow (no "-inf", no "-nan").
    if (line[0] == '-' && (line.size() < 2 || !(isDigit(line[1]) || line[1] == '.'))) return Value::string(line);
    const char* first = line.data();
    const char* last = line.data() + line.size();
    if (line.find('.') != std::string::npos) {
        double number = 0.0;
        if (std::from_chars(first, last, number).ec != std::errc()) return Value::string(line);
        return Value::floating(number);
    }
    int64_t number = 0;
    if (std::from_chars(first, last, number).ec != std::errc()) return Value::string(line);
    return Value::integer(number);
}

} // namespace

void MerokVM::executePrint(MerokVM& vm, const Instruction& in) {
    OperandStack& stack = vm.stack;
    const int32_t n = in.operand;
    if (n <= 0 || stack.size() < static_cast<size_t>(n)) return;
    // The arguments stay where they are: stack[base] is the first, stack.back() entry 0.
    const size_t base = stack.size() - static_cast<size_t>(n);

    bool allMarkers = true;
    for (size_t j = base; j < stack.size() && allMarkers; ++j) allMarkers = stack[j].undefined;
    if (allMarkers) {
        vm.reportUndefinedWrite(in, base);
        stack.resize(base);
        return;
    }

    // The last of several arguments is an option: an Integer is the repeat
    // count (a marker counts as 0), the text "rev" is accepted and not shown.
    const Value& last = stack.back();
    int32_t repeat = 1;
    bool optionShown = true;
    if (n > 1 && last.type == ValueType::Integer) {
        repeat = static_cast<int32_t>(last.intValue);
        optionShown = false;
    } else if (n > 1 && last.type == ValueType::String && last.strValue == "rev") {
        optionShown = false;
    }

    std::string& once = vm.repeatText;
    once.clear();
    for (size_t j = base; j < stack.size(); ++j) {
        const bool isLast = j + 1 == stack.size();
        if (!isLast || optionShown) appendWriteText(once, stack[j]);
        if (!isLast) once += ' ';
    }

    std::string& out = vm.outText;
    out.assign(colour::green());
    for (int32_t k = 0; k < repeat; ++k) {
        if (k > 0) out += ' ';
        out += once;
        if (out.size() >= OUTPUT_CHUNK) flushText(out);
    }
    out.append(colour::reset()) += '\n';
    flushText(out);
    stack.resize(base);
}

// A write of nothing but undefined values prints nothing; it reports the first
// name it carries, once per name and line, like a read by name.
void MerokVM::reportUndefinedWrite(const Instruction& in, size_t firstArgument) {
    const Value* named = nullptr;
    for (size_t j = stack.size(); j-- > firstArgument;) {
        if (!stack[j].strValue.empty()) {
            named = &stack[j];
            break;
        }
    }
    if (!named) return;
    const std::string& name = named->strValue.str();
    nameKey.assign(name).append(1, ':');
    appendDecimal(nameKey, in.line);
    if (reportedUndefined.find(nameKey) != reportedUndefined.end()) return;
    reportedUndefined.insert(nameKey);
    if (inTry && reporter.watches(this)) {
        // An error recorded earlier in the block keeps its code.
        if (!errorPending) {
            errorPending = true;
            errorCode = UNDEFINED_VAR;
        }
        enterHandlers();
        return;
    }
    reporter.runtime(UNDEFINED_VAR, in.line, name);
}

void MerokVM::opWriteValues() {
    const int64_t count = pop().intValue;
    // A count beyond the values there are prints the values there are.
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(static_cast<int32_t>(count), 0,
                                                             static_cast<int64_t>(stack.size())));
    const size_t base = stack.size() - n;
    std::string& out = outText;
    out.assign(colour::green());
    for (size_t j = base; j < stack.size(); ++j) {
        if (j > base) out += ' ';
        appendQueryText(out, stack[j]);
        if (out.size() >= OUTPUT_CHUNK) flushText(out);
    }
    out.append(colour::reset()) += '\n';
    flushText(out);
    stack.resize(base);
}

void MerokVM::opWriteList(const Instruction& in) {
    const int64_t wanted = std::max<int64_t>(in.operand, 0);
    const size_t n = static_cast<size_t>(std::min<int64_t>(wanted, static_cast<int64_t>(stack.size())));
    const size_t base = stack.size() - n;
    std::string& out = outText;
    out.assign(colour::green());
    // Values the stack does not hold pop as default values, Integer 0; they
    // are popped last, so they come first (a value-less call in the list, say).
    for (int64_t k = static_cast<int64_t>(n); k < wanted; ++k) {
        out += '0';
        if (out.size() >= OUTPUT_CHUNK) flushText(out);
    }
    for (size_t j = base; j < stack.size(); ++j) appendListText(out, stack[j]);
    out.append(colour::reset()) += '\n';
    flushText(out);
    stack.resize(base);
}

void MerokVM::opHintWrite(const Instruction& in) {
    if (stack.empty()) return;
    const Value& top = stack.back();
    if (!top.initialized || top.undefined) return;
    std::string& out = outText;
    out.assign(colour::magenta()).append("[MEROK-INFO]").append(colour::reset());
    out.append(" :: ").append(colour::yellow()).append("Line ");
    appendDecimal(out, in.line);
    out.append(colour::reset()).append(" :: Use ").append(colour::cyan()).append("'write ").append(program->name(in.operand));
    out.append("'").append(colour::reset()).append(" to print the value.\n");
    flushText(out);
}

void MerokVM::opInput(const Instruction& in) {
    std::string& out = outText;
    out.assign(colour::yellow()).append(stringConstant(in.operand)).append(colour::reset());
    flushText(out);
    std::cout.flush();
    std::string line;
    // Ctrl+C while the question waits ends the run instead of giving an answer.
    bool got = !platform::interruptPending() && terminal::readInputLine(std::cin, line);
    if (platform::interruptPending()) {
        stopForInterrupt();
        return;
    }
    if (!got) {
        push(Value::string(Str())); // end of input reads as an empty line
        return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    push(inputValue(line));
}

void MerokVM::opClearScreen() {
    std::string_view clear = colour::clearScreen();
    std::cout.write(clear.data(), static_cast<std::streamsize>(clear.size()));
}
