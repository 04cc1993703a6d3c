// JSON: chains built from JSON text, chains written as JSON, JSON pretty-printed.
#pragma once

class MerokVM;
struct Instruction;

// PARSE_JSON, TO_JSON and JSON_PRETTY.
void executeJsonOp(MerokVM& vm, const Instruction& in);
