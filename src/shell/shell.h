// The interactive shell: line editor, prompt, coloured echo and block collection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class MerokVM;
class Compiler;

// Interrupt handler: message, terminal restored, exit with the signal number.
void signalHandler(int sig);
void installSignalHandler();
// Console set-up: on Linux ANSI sequences and UTF-8 pass through untouched.
void enableAnsi();

std::string readLine(int32_t depth, int32_t entryNo, const std::vector<std::string>& history,
                     int32_t& historyPos);
void redrawLine(int32_t depth, int32_t entryNo, const std::string& line);
void printPrompt(int32_t depth, int32_t entryNo);
std::string promptString(int32_t depth, int32_t entryNo);
void printColoredLine(const std::string& line);

// The shell loop; returns the exit status.
int runShell(MerokVM& vm, Compiler& compiler);
