// The info statement's inspectors. Each builds its whole frame in one text and
// writes it to standard output at once, after the values shown have been read.
#include "inspect/info.h"

#include <iostream>
#include <optional>
#include <string_view>

#include "builtins/builtfun.h"
#include "diag/colour.h"
#include "powers/power_manager.h"
#include "vm/vm.h"

namespace {

constexpr std::string_view RULE = "========================================";
constexpr std::string_view THIN_RULE = "----------------------------------------";
// The two long titles are padded to the rule's width; the short ones are not.
constexpr std::string_view VARIABLE_TITLE = "          Merok Variable Inspector      ";
constexpr std::string_view CHAIN_TITLE = "         Merok Chain Inspector          ";
constexpr std::string_view POWER_TITLE = "       Merok Power Inspector";
constexpr std::string_view COMMAND_TITLE = "       Merok Command Inspector";

void header(std::string& out, std::string_view title) {
    out.append(colour::magenta()).append("\n").append(RULE).append(colour::reset()).append("\n");
    out.append(colour::bold()).append(title).append(colour::reset()).append("\n");
    out.append(colour::magenta()).append(RULE).append(colour::reset()).append("\n");
}

// The footer's reset comes after its line feed, so the frame ends in an empty line.
void footer(std::string& out) { out.append(colour::magenta()).append(RULE).append("\n").append(colour::reset()).append("\n"); }

void thinRule(std::string& out) { out.append(colour::magenta()).append(THIN_RULE).append(colour::reset()).append("\n"); }

// A label in cyan; the caller appends the content and the line feed.
void label(std::string& out, std::string_view text) { out.append(colour::cyan()).append(text).append(colour::reset()); }

void labelLine(std::string& out, std::string_view text, std::string_view content) {
    label(out, text);
    out.append(content).append("\n");
}

void write(const std::string& out) { std::cout.write(out.data(), static_cast<std::streamsize>(out.size())); }

void appendQuoted(std::string& out, const std::string& text) { out.append("\"").append(text).append("\""); }

// How the chain inspector shows an element or a field: texts quoted, numbers
// plain, and nothing for the other types.
void appendElement(std::string& out, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: out += std::to_string(v.intValue); break;
    case ValueType::String: appendQuoted(out, v.strValue.str()); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    default: break;
    }
}

// A slot from a chain descriptor or a binding; nullptr for a number outside
// the slot array (shown as an empty value rather than read).
const Value* chainSlot(const MerokVM& vm, int64_t slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return nullptr;
    return &vm.slots[static_cast<size_t>(slot)];
}

std::string_view typeWord(ValueType type) {
    switch (type) {
    case ValueType::Integer: return "Integer";
    case ValueType::String: return "String";
    case ValueType::Float: return "Float";
    case ValueType::Boolean: return "Boolean";
    case ValueType::Pointer: return "Pointer";
    default: return ""; // File has no word
    }
}

// The name shown for the slot a pointer designates. Several names can be
// bound to one slot (an alias stored through, a rebound element name); the
// slot's own name wins when it is still bound there, so the answer does not
// depend on the order of the name table. Otherwise the smallest bound name.
std::optional<std::string_view> boundName(const MerokVM& vm, int32_t slot) {
    const std::string_view own = vm.slotNames[static_cast<size_t>(slot)];
    if (!own.empty()) {
        auto it = vm.nameToSlot.find(own);
        if (it != vm.nameToSlot.end() && it->second == slot) return own;
    }
    std::optional<std::string_view> found;
    for (const auto& [name, bound] : vm.nameToSlot)
        if (bound == slot && (!found || name < *found)) found = name;
    return found;
}

// A pointer's text, and when it designates a slot, what is there and its name.
void appendPointer(std::string& out, const MerokVM& vm, const Value& pointer) {
    appendQuoted(out, pointer.strValue.str());
    const int32_t target = BuiltinFunctions::pointedSlot(pointer.strValue.str());
    if (target < 0) return;
    out.append("\n ").append(colour::cyan()).append("Points to Value : ").append(colour::reset());
    out += std::to_string(vm.slots[static_cast<size_t>(target)].intValue);
    out.append("\n ").append(colour::cyan()).append("Address of    : ").append(colour::reset());
    const std::optional<std::string_view> name = boundName(vm, target);
    out.append(name ? *name : std::string_view("Unknown Variable"));
}

void appendCurrentValue(std::string& out, const MerokVM& vm, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: out += std::to_string(v.intValue); break;
    case ValueType::String: appendQuoted(out, v.strValue.str()); break;
    case ValueType::Float: out += formatFloat(v.floatValue); break;
    case ValueType::Boolean: out += logicWord(v.logicValue, "MAYBE"); break;
    case ValueType::Pointer: appendPointer(out, vm, v); break;
    default: break; // a file handle shows nothing
    }
}

// The slot info shows. In a function body the compiler names a local of the
// current call (frame-relative), a global it knew, or, for a name it did not
// know there, the global found by name now (made, as at the top level, when
// there is none yet). -1 when no slot is left for it.
int64_t inspectedSlot(MerokVM& vm, const Instruction& in) {
    if (in.local) return static_cast<int64_t>(in.operand) + (vm.frames.empty() ? 0 : vm.frames.back().baseSlot);
    return MerokVM::foundByName(in) ? vm.slotByName(vm.program->name(in.operand2)) : in.operand;
}

// The slot number is shown whether or not it lies below slotTop; one outside
// the slot array is the machine's slot-limit stop, like any other access.
void inspectVariable(MerokVM& vm, const Instruction& in) {
    const int64_t index = inspectedSlot(vm, in);
    if (index < 0) return vm.stopRun();
    const Value* slot = vm.slotAt(index);
    if (!slot) return;
    std::string out;
    header(out, VARIABLE_TITLE);
    label(out, " Variable Name : ");
    if (in.local)
        out += vm.program->name(in.operand2); // the window's slots carry no names of their own
    else
        out += vm.slotNames[static_cast<size_t>(index)];
    out += "\n";
    labelLine(out, " Memory Index  : ", std::to_string(index));
    label(out, " Initialized   : ");
    out.append(slot->initialized ? colour::green() : colour::red()).append(slot->initialized ? "YES" : "NO").append(colour::reset()).append("\n");
    if (slot->initialized) {
        label(out, " Data Type     : ");
        out.append(colour::yellow()).append(typeWord(slot->type)).append(colour::reset()).append("\n");
        label(out, " Current Value : ");
        appendCurrentValue(out, vm, *slot);
        out += "\n";
    }
    footer(out);
    write(out);
}

// Rows are rebuilt from the row count and the keys, as their names were made:
// prefix, row number, ":" and key. A key whose name is no longer bound still
// gets its separator.
void appendRows(std::string& out, const MerokVM& vm, const ChainInfo& chain, const std::string& prefix) {
    std::string key;
    for (int32_t row = 1; row <= chain.rows; ++row) {
        const std::string rowName = prefix + std::to_string(row);
        out.append("  ").append(colour::yellow()).append(rowName).append(colour::reset()).append(" : ");
        for (size_t f = 0; f < chain.fields.size(); ++f) {
            key.assign(rowName).append(":").append(chain.fields[f]);
            auto it = vm.nameToSlot.find(key);
            if (it != vm.nameToSlot.end()) {
                out.append(chain.fields[f]).append("=");
                if (const Value* v = chainSlot(vm, it->second)) appendElement(out, *v);
            }
            if (f + 1 < chain.fields.size()) out += ", ";
        }
        out += "\n";
    }
}

// Labels are positions, not element names: after sort or reverse they stay in
// order while the values move.
void appendElements(std::string& out, const MerokVM& vm, const ChainInfo& chain, const std::string& prefix) {
    labelLine(out, " Values : ", std::to_string(chain.elementSlots.size()));
    for (size_t i = 0; i < chain.elementSlots.size(); ++i) {
        out.append("  ").append(colour::yellow()).append(prefix).append(std::to_string(i + 1)).append(colour::reset()).append(" : ");
        if (const Value* v = chainSlot(vm, chain.elementSlots[i])) appendElement(out, *v);
        out += "\n";
    }
}

void inspectChain(MerokVM& vm, const Instruction& in) {
    const std::string& name = vm.stringConstant(in.operand);
    auto it = vm.chains.find(name);
    if (it == vm.chains.end()) {
        vm.reporter.runtime(INVALID_OPERATION, in.line, " Chain '" + name + "' not found");
        return;
    }
    const ChainInfo& chain = it->second;
    const std::string prefix = chainPrefix(name);
    std::string out;
    header(out, CHAIN_TITLE);
    labelLine(out, " Chain  : ", name);
    if (chain.rows >= 1) {
        std::string fields;
        for (size_t f = 0; f < chain.fields.size(); ++f) fields.append(f ? ", " : "").append(chain.fields[f]);
        labelLine(out, " Fields : ", fields);
        labelLine(out, " Objects: ", std::to_string(chain.rows));
        appendRows(out, vm, chain, prefix);
    }
    if (!chain.elementSlots.empty()) appendElements(out, vm, chain, prefix);
    if (chain.rows < 1 && chain.elementSlots.empty()) out.append(colour::cyan()).append(" (empty chain)").append(colour::reset()).append("\n");
    footer(out);
    write(out);
}

struct CommandHelp {
    std::string_view name;
    std::string_view usage;
    std::string_view purpose;
};

// What `info <word>` teaches for each statement word: the form the parser
// accepts, and what it does.
constexpr CommandHelp COMMANDS[] = {
    {"write", "write <value>, <value>, ...", "Prints the values on one line; of several, a last integer is a repeat count."},
    {"writes", "writes <value> <value> ... [;]", "Prints the values with nothing between them."},
    {"if", "if <condition> <statements> [else <statements>] ;", "Conditional execution of code blocks."},
    {"repeat", "repeat i to <limit> ... ;  OR  repeat (<comparison>) ... ;", "Executes a code block multiple times."},
    {"check", "check <value> 1: ... 2-5: ... \"text\": ... end: ... ;", "Runs the statements of the first label that matches."},
    {"when", "when: <statements> then <ERROR_NAME>: ... then: ... ;", "Runs statements; their errors go to the first matching then."},
    {"attach", "attach \"file.mrk\" [as <alias>]", "Takes the definitions of another script file."},
    {"include", "include \"file.mrk\" [only|except <name>, ...]", "Runs the statements of another script file in place."},
    {"info", "info <name>  OR  info <chain>:n  OR  info <command>", "Describes a variable, a chain, a command or a loaded power."},
    {"cls", "cls  OR  clear", "Clears the console screen."},
    {"clear", "cls  OR  clear", "Clears the console screen."},
    {"const", "const <name> = <value>", "Assigns a value that cannot be assigned again."},
    {"alias", "<name> = <value> alias <second name>", "Gives a variable a second name."},
    {"dealias", "dealias <name>", "Makes a second name a variable of its own again."},
    {"exe", "exe(<chain>:n, <expression>[, <filter>])", "Computes the expression for each element of a chain."},
    {"return", "return <value>", "Leaves a function with a value."},
    {"break", "break", "Leaves the innermost loop."},
    {"continue", "continue", "Goes on with the next round of the innermost loop."},
    {"load", "load <power>", "Loads the power (native plug-in) of that name."},
};

void inspectCommand(MerokVM& vm, const Instruction& in, const PowerRegistry& powers) {
    const std::string& name = vm.stringConstant(in.operand);
    std::string out;
    if (const char* info = powers.queryInfo(name)) describePower(out, name, info);
    else describeCommand(out, name);
    write(out);
}

} // namespace

void describePower(std::string& out, const std::string& name, const std::string& info) {
    header(out, POWER_TITLE);
    labelLine(out, " Power : ", name);
    thinRule(out);
    size_t start = 0;
    while (start < info.size()) {
        size_t end = info.find('\n', start);
        if (end == std::string::npos) end = info.size();
        const std::string_view line(info.data() + start, end - start);
        const size_t bar = line.find('|');
        if (bar != std::string_view::npos) {
            out.append(" ").append(colour::yellow()).append(line.substr(0, bar)).append(colour::reset()).append(": ");
            out.append(line.substr(bar + 1)).append("\n");
        }
        start = end + 1;
    }
    footer(out);
}

void describeCommand(std::string& out, const std::string& name) {
    header(out, COMMAND_TITLE);
    const CommandHelp* help = nullptr;
    for (const CommandHelp& command : COMMANDS)
        if (command.name == name) help = &command;
    if (help) {
        labelLine(out, " Command  : ", name);
        thinRule(out);
        out.append(colour::bold()).append(" Usage    : ").append(colour::reset()).append(help->usage).append("\n");
        out.append(colour::bold()).append(" Function : ").append(colour::reset()).append(help->purpose).append("\n");
    } else {
        out.append(colour::red()).append(" Unknown command: ").append(name).append(colour::reset()).append("\n");
    }
    footer(out);
}

void executeInspector(MerokVM& vm, const Instruction& in, const PowerRegistry& powers) {
    switch (in.op) {
    case Op::INSPECT_VAR: inspectVariable(vm, in); break;
    case Op::INSPECT_CHAIN: inspectChain(vm, in); break;
    case Op::INSPECT_COMMAND: inspectCommand(vm, in, powers); break;
    default: break;
    }
}

void installInspectors(MerokVM& vm, const PowerRegistry& powers) {
    auto inspect = [](MerokVM& machine, const Instruction& in, void* context) {
        executeInspector(machine, in, *static_cast<const PowerRegistry*>(context));
    };
    for (Op op : {Op::INSPECT_VAR, Op::INSPECT_CHAIN, Op::INSPECT_COMMAND})
        vm.installHandler(op, inspect, const_cast<PowerRegistry*>(&powers));
}
