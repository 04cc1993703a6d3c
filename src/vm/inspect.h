// The info statement: framed descriptions of a variable, a chain, a power or a command.
#pragma once

class MerokVM;
struct Instruction;

// INSPECT_VAR, INSPECT_COMMAND and INSPECT_CHAIN.
void executeInspector(MerokVM& vm, const Instruction& in);
