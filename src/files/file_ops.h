// Sandboxed files: every handle works on a private working copy.
#pragma once

class MerokVM;
struct Instruction;

// FILE_CREATE, FILE_READ, FILE_PLUS, FILE_CLEAR, FILE_CLOSE, FILE_EOF, FILE_FETCH.
void executeFileOp(MerokVM& vm, const Instruction& in);
