// The info statement: framed descriptions of a variable, a chain, a power or a command.
#pragma once
#include <string>

class MerokVM;
struct Instruction;

// INSPECT_VAR, INSPECT_COMMAND and INSPECT_CHAIN.
void executeInspector(MerokVM& vm, const Instruction& in);

// The two layouts INSPECT_COMMAND chooses between, appended to out: a power
// with its information text (lines "key|text"), and a built-in command.
void describePower(std::string& out, const std::string& name, const std::string& info);
void describeCommand(std::string& out, const std::string& name);
