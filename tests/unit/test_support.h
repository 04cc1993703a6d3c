// Helpers the unit test files share: capturing the two output streams,
// showing escape bytes, the report lines the reporters print, and a compact
// one-line text for each compiled instruction.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "lexer/lexer.h"
#include "vm/instruction.h"
#include "vm/value.h"

namespace testing_support {

// ---- Output.

// Swaps std::cout and std::cerr for buffers while alive; what was written to
// each is read back on its own.
class StreamCapture {
public:
    StreamCapture() : savedOut_(std::cout.rdbuf(out_.rdbuf())), savedErr_(std::cerr.rdbuf(err_.rdbuf())) {}
    ~StreamCapture() {
        std::cout.rdbuf(savedOut_);
        std::cerr.rdbuf(savedErr_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    // What was written since the last take; the buffer starts empty again.
    std::string takeOut() { return take(out_); }
    std::string takeErr() { return take(err_); }

private:
    static std::string take(std::ostringstream& buffer) {
        std::string text = buffer.str();
        buffer.str("");
        return text;
    }

    // The buffers come first: they must exist before the streams point at them.
    std::ostringstream out_;
    std::ostringstream err_;
    std::streambuf* savedOut_;
    std::streambuf* savedErr_;
};

inline const std::string ESC = "\x1b";

// The text with every escape byte written as \e, so a failing comparison of
// coloured output can be read.
inline std::string visible(std::string text) {
    for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at))
        text.replace(at, 1, "\\e");
    return text;
}

// A line of green text, as the chain printer and the hints write it.
inline std::string green(const std::string& text) { return ESC + "[32m" + text + ESC + "[0m\n"; }

// ---- Report lines, as the reporters print them (a line of 0 or less is left out).

inline std::string reportLine(const std::string& tag, int line, const std::string& title, const std::string& detail,
                              const std::string& hint) {
    std::string text = ESC + "[31m" + tag + ESC + "[0m";
    if (line > 0) text += " :: " + ESC + "[33mLine " + std::to_string(line) + ESC + "[0m";
    return text + " :: " + title + ": " + ESC + "[36m" + detail + ESC + "[0m. " + ESC + "[33m(" + hint + ")" +
           ESC + "[0m\n";
}
inline std::string runReport(int line, const std::string& title, const std::string& detail,
                             const std::string& hint) {
    return reportLine("[MEROK-RUN-ERR]", line, title, detail, hint);
}
inline std::string syntaxReport(int line, const std::string& title, const std::string& detail,
                                const std::string& hint) {
    return reportLine("[MEROK-SYN-ERR]", line, title, detail, hint);
}
inline std::string invalidOperation(int line, const std::string& detail) {
    return runReport(line, "INVALID_OPERATION", detail, "Operation not supported");
}
inline std::string invalidSyntax(int line, const std::string& detail) {
    return syntaxReport(line, "INVALID_SYNTAX", detail, "Invalid syntax detected");
}

// ---- Values and hand-built programs.

inline Value I(int64_t n) { return Value::integer(n); }
inline Value S(const std::string& s) { return Value::string(s); }
inline Value F(double d) { return Value::floating(d); }
inline Value B(int32_t logic) { return Value::boolean(logic); }

inline Instruction op(Op code, int32_t operand = 0, int32_t line = 0) { return Instruction(code, operand, line); }

// ---- Compiled programs.

inline std::vector<Instruction> compileText(Compiler& compiler, const std::string& source) {
    std::vector<Token> tokens = Lexer(source, 1).tokenize();
    return compiler.compile(tokens);
}

// Opcodes whose operand is an index into stringConstants.
inline bool namesAString(Op code) {
    switch (code) {
    case Op::PUSH_STRING: case Op::INSPECT_COMMAND: case Op::INPUT: case Op::CALL: case Op::CASE_STRING:
    case Op::CHAIN_LEN: case Op::CHAIN_SORT: case Op::CHAIN_MERGE: case Op::CHAIN_UNIQUE:
    case Op::CHAIN_SUM: case Op::CHAIN_AVG: case Op::CHAIN_MAX: case Op::CHAIN_MIN:
    case Op::CHAIN_CONTAINS: case Op::CHAIN_INDEX_OF: case Op::CHAIN_REVERSE: case Op::CHAIN_JOIN:
    case Op::POWER_CALL: case Op::CHAIN_DEFINE: case Op::CHAIN_PRINT: case Op::DEFINE_NAMED:
    case Op::CHAIN_GET_FIELD: case Op::CHAIN_GET_INDEX: case Op::CHAIN_SET_INDEX:
    case Op::CHAIN_SET_INDEX_FIELD: case Op::CHAIN_GET_INDEX_FIELD: case Op::CHAIN_REASSIGN:
    case Op::INSPECT_CHAIN: case Op::METHOD_CALL: case Op::METHOD_CALL_INDEXED: case Op::TO_JSON:
    case Op::CHAIN_QUERY: case Op::UNALIAS: case Op::ALIAS: case Op::MODIFIER_HOOK: case Op::BIND_LIST:
        return true;
    default:
        return false;
    }
}

inline std::string quotedConstant(const std::vector<std::string>& strings, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= strings.size()) return "'?" + std::to_string(index) + "'";
    return "'" + strings[static_cast<std::size_t>(index)] + "'";
}

// The operand as the compiler meant it: a string constant as 'its text', a
// PUSH_LONG or PUSH_FLOAT constant as #its value, anything else as its number.
inline std::string operandText(const Instruction& in, const Compiler& c) {
    auto index = static_cast<std::size_t>(in.operand);
    if (namesAString(in.op())) return quotedConstant(c.stringConstants, in.operand);
    if (in.op() == Op::PUSH_LONG && in.operand >= 0 && index < c.intConstants.size()) {
        return "#" + std::to_string(c.intConstants[index]);
    }
    if (in.op() == Op::PUSH_FLOAT && in.operand >= 0 && index < c.floatConstants.size()) {
        std::ostringstream value;
        value << c.floatConstants[index];
        return "#" + value.str();
    }
    return std::to_string(in.operand);
}

// "OPNAME operand operand2 [operand3 'element'] [local] [flag] [text]"; a
// query also shows its filter address and the element name after its chain.
inline std::string instructionText(const Instruction& in, const Compiler& c) {
    const char* name = opcodeName(in.opcode);
    std::string out = name != nullptr ? name : "?" + std::to_string(in.opcode);
    out += " " + operandText(in, c) + " " + std::to_string(in.operand2);
    if (in.op() == Op::CHAIN_QUERY) {
        out += " " + std::to_string(in.operand3) + " " + quotedConstant(c.stringConstants, in.operand + 1);
    }
    if (in.local) out += " local";
    if (in.flag) out += " flag";
    if (!in.text.empty()) out += " " + in.text;
    return out;
}

inline std::vector<std::string> instructionTexts(const std::vector<Instruction>& program, const Compiler& c) {
    std::vector<std::string> lines;
    for (const Instruction& in : program) lines.push_back(instructionText(in, c));
    return lines;
}

// One "N: line" row a line, so a failing comparison shows where they part.
inline std::string numbered(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += std::to_string(i) + ": " + lines[i] + "\n";
    return out;
}

inline std::string listing(const std::vector<Instruction>& program, const Compiler& c) {
    return numbered(instructionTexts(program, c));
}

struct ProgramCase {
    const char* what;
    const char* source;
    std::vector<std::string> program; // the whole program, HALT included
};

// Compiles each source on a compiler of its own, its reports kept off the
// terminal, and compares the whole program.
inline void expectPrograms(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        Compiler compiler;
        std::string actual;
        {
            StreamCapture quiet;
            actual = listing(compileText(compiler, c.source), compiler);
        }
        EXPECT_EQ(numbered(c.program), actual) << c.what << "\nsource:\n" << c.source;
    }
}

} // namespace testing_support
