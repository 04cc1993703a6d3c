// The interactive shell: line editor, prompt, coloured echo and block collection.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Session;

// Interrupt handler: message, terminal restored, exit with the signal number.
void signalHandler(int sig);
void installSignalHandler();
// The words Tab may complete a prefix to.
using Completer = std::function<std::vector<std::string>(const std::string& prefix)>;

// The line editor. On a terminal it reads keys until Enter, redrawing the line
// after every change; from a pipe or a file it reads one whole line and draws
// it as the editor would have. Returns the line without its terminator, or
// std::nullopt at the end of the input (a pipe at its end, a terminal that is
// gone, Ctrl+D on an empty line).
std::optional<std::string> readLineOrEnd(int32_t depth, int32_t entryNo,
                                         const std::vector<std::string>& history,
                                         int32_t& historyPos, const Completer& complete = {});
void redrawLine(int32_t depth, int32_t entryNo, const std::string& line);
void printPrompt(int32_t depth, int32_t entryNo);
std::string promptString(int32_t depth, int32_t entryNo);
void printColoredLine(const std::string& line);

// Does this `if` or `repeat` line make a block header? One that does not is
// reported and dropped by the shell.
bool isBlockLineValid(const std::string& text);

// The shell loop; returns the exit status.
int runShell(Session& session);
