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
#include "vm/program.h"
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

// The tables of a program built by hand; the helpers return the index of the
// entry they add. run() hands the program, with the code given, to a machine.
class HandProgram {
public:
    int32_t text(const std::string& s) { return add(program.stringConstants, s); }
    int32_t name(const std::string& s) { return add(program.names, s); }
    int32_t pair(const std::string& first, const std::string& second) {
        return add(program.pairs, NamePair{first, second});
    }
    // "first<sep>second", split at the first sep.
    int32_t pairOf(const std::string& joined, char sep) {
        std::size_t at = joined.find(sep);
        if (at == std::string::npos) return pair(joined, "");
        return pair(joined.substr(0, at), joined.substr(at + 1));
    }
    int32_t list(const std::string& listName, std::vector<std::string> items) {
        return add(program.lists, NameList{listName, std::move(items)});
    }
    // A list given as "item,item": an empty last item is no item.
    int32_t listOf(const std::string& listName, const std::string& items) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t comma = items.find(','); comma != std::string::npos; comma = items.find(',', start)) {
            pieces.push_back(items.substr(start, comma - start));
            start = comma + 1;
        }
        if (start < items.size()) pieces.push_back(items.substr(start));
        return list(listName, std::move(pieces));
    }
    // A call of "name_arity".
    int32_t call(const std::string& key) {
        std::size_t underscore = key.rfind('_');
        CallSite site{key, key.substr(0, underscore), 0};
        if (underscore != std::string::npos) site.arity = std::stoll(key.substr(underscore + 1));
        return add(program.calls, site);
    }
    // MODIFIER_HOOK of "modifier_before" or "modifier_after".
    Instruction hook(const std::string& text) {
        std::size_t underscore = text.rfind('_');
        Instruction in(Op::MODIFIER_HOOK, this->text(text.substr(0, underscore)));
        in.operand2 = text.compare(underscore + 1, std::string::npos, "before") == 0 ? MODIFIER_BEFORE
                                                                                    : MODIFIER_AFTER;
        return in;
    }

    Program program;
    FunctionTable& functions = program.functions;

private:
    template <typename T>
    static int32_t add(std::vector<T>& table, T entry) {
        table.push_back(std::move(entry));
        return static_cast<int32_t>(table.size() - 1);
    }
};

// ---- Compiled programs.

inline Program compileProgram(Compiler& compiler, const std::string& source) {
    Lexer lexer(source, 1);
    std::vector<Token> tokens = lexer.tokenize();
    return compiler.compile(tokens);
}

inline std::vector<Instruction> compileText(Compiler& compiler, const std::string& source) {
    return compileProgram(compiler, source).code;
}

inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

template <typename T>
bool inTable(const std::vector<T>& table, int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size();
}

// An operand field as the compiler meant it, by its kind: a text as 'its
// text' (a pair as 'first|second', a list as 'name|item,item', a call as its
// key), a PUSH_LONG or PUSH_FLOAT constant as #its value, anything else as
// its number.
inline std::string operandText(OperandKind kind, int32_t operand, const Program& p) {
    const std::string missing = "'?" + std::to_string(operand) + "'";
    switch (kind) {
    case OperandKind::String:
        return inTable(p.stringConstants, operand) ? quoted(p.stringConstant(operand)) : missing;
    case OperandKind::Pair:
        return inTable(p.pairs, operand) ? quoted(p.pair(operand).first + "|" + p.pair(operand).second) : missing;
    case OperandKind::List: {
        if (!inTable(p.lists, operand)) return missing;
        std::string items;
        for (const std::string& item : p.list(operand).items) items += (items.empty() ? "" : ",") + item;
        return quoted(p.list(operand).name + "|" + items);
    }
    case OperandKind::Call: return inTable(p.calls, operand) ? quoted(p.call(operand).key) : missing;
    case OperandKind::Long:
        if (inTable(p.intConstants, operand)) return "#" + std::to_string(p.intConstant(operand));
        break;
    case OperandKind::Float:
        if (inTable(p.floatConstants, operand)) {
            std::ostringstream value;
            value << p.floatConstant(operand);
            return "#" + value.str();
        }
        break;
    default: break;
    }
    return std::to_string(operand);
}

// "OPNAME operand second [third] [local] [flag] [name]": the operand of a
// variable found by name is "*"; the second field is
// operand2 where the opcode has one (a range's upper bound, the next handler,
// a query's value block), else the line; a query also shows its filter block.
// A variable name (LOAD, STORE, HINT_WRITE) comes last.
inline std::string instructionText(const Instruction& in, const Program& p) {
    const char* name = opcodeName(static_cast<int32_t>(in.op));
    std::string out = name != nullptr ? name : "?" + std::to_string(static_cast<int32_t>(in.op));
    const OperandKinds kinds = operandKinds(in.op);
    std::string variable;
    if (kinds.operand == OperandKind::Name) {
        variable = p.name(in.operand);
        out += " 0";
    } else if (in.byName) {
        out += " *";
    } else {
        out += " " + operandText(kinds.operand, in.operand, p);
    }
    if (kinds.operand2 == OperandKind::Name) variable = p.name(in.operand2);
    const bool second = kinds.operand2 != OperandKind::None && kinds.operand2 != OperandKind::Name;
    out += " " + std::to_string(second ? in.operand2 : in.line);
    if (kinds.operand3 != OperandKind::None) out += " " + std::to_string(in.operand3);
    if (in.local) out += " local";
    if (in.constant || in.storeThrough || in.wide) out += " flag";
    if (!variable.empty()) out += " " + variable;
    return out;
}

inline std::vector<std::string> instructionTexts(const Program& program) {
    std::vector<std::string> lines;
    for (const Instruction& in : program.code) lines.push_back(instructionText(in, program));
    return lines;
}

// One "N: line" row a line, so a failing comparison shows where they part.
inline std::string numbered(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += std::to_string(i) + ": " + lines[i] + "\n";
    return out;
}

inline std::string listing(const Program& program) { return numbered(instructionTexts(program)); }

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
            actual = listing(compileProgram(compiler, c.source));
        }
        EXPECT_EQ(numbered(c.program), actual) << c.what << "\nsource:\n" << c.source;
    }
}

} // namespace testing_support
