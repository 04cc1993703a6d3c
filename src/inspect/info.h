// The info statement: framed descriptions of a variable, a chain, a power or a command.
#pragma once
#include <string>

class MerokVM;
class PowerRegistry;
struct Instruction;

// INSPECT_VAR, INSPECT_COMMAND and INSPECT_CHAIN; a command is described from
// the powers when one of them has the name.
void executeInspector(MerokVM& vm, const Instruction& in, const PowerRegistry& powers);
// Installs the inspector handlers on the machine.
void installInspectors(MerokVM& vm, const PowerRegistry& powers);

// The two layouts INSPECT_COMMAND chooses between, appended to out: a power
// with its information text (lines "key|text"), and a built-in command.
void describePower(std::string& out, const std::string& name, const std::string& info);
void describeCommand(std::string& out, const std::string& name);
